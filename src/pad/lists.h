#pragma once
// The "@" lists of the pad commands and the process-wide values they set.
//
// A list is made of fields, each ended by "@", read in groups of a fixed size (five for buttons,
// six for the start and title lists). The values survive client disconnects and are overwritten
// only by the commands that set them. Each value has one lock; readers get copies.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::pad {

struct Button {
  std::int32_t position[4] = {0, 0, 0, 0};  // passed to the pad as raw text; nobody reads these
  std::int32_t event_code = 0;
};

struct ButtonTable {
  static constexpr int kCapacity = 32;
  std::array<Button, kCapacity> entries{};
  std::int32_t count = 0;
};

enum class StartKind { Signing, Fingerprint };

struct StartNumbers {
  std::int32_t s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  std::int32_t sign_s5 = 0;    // set only by a signing start
  std::int32_t finger_s5 = 0;  // set only by a fingerprint start
  bool finger_confirm = false; // the sixth field of either start list
};

struct TitleSettings {
  std::string title;  // ANSI code page
  std::int32_t t1 = 0, t2 = 0, t3 = 0, t4 = 0;
  bool flag = false;
};

// Cutting one field off the front of a list. A last field that is not ended by "@" is taken
// whole, so that a list always gets shorter and a careless page cannot stall its thread.
std::string_view TakeField(std::string_view& list);
// A flag field is true exactly when its number is 1 ("1", "01", "+1", "1x").
bool ReadFlag(std::string_view field);

// The readers, on values given to them. Groups that the list ends in the middle of are completed
// with empty fields (0, false, empty text). Button groups beyond the table's 32 entries are read
// and dropped.
void ReadButtonList(std::string_view list, ButtonTable& table);
void ReadStartList(std::string_view list, StartKind kind, StartNumbers& numbers);
void ReadTitleList(std::string_view list, TitleSettings& title);

// The process-wide values.
void ClearButtonTable();
void ParseButtonList(std::string_view list);  // fills the table from entry 0 and sets its count
ButtonTable CurrentButtonTable();

void ParseStartList(std::string_view list, StartKind kind);
StartNumbers CurrentStartNumbers();

void ParseTitleList(std::string_view list);
TitleSettings CurrentTitleSettings();

}  // namespace vantrel::pad
