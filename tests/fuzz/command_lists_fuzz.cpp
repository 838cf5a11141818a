// A page's text as the dispatcher takes it: cut into a command name and an argument, and the
// argument read as the "@" lists of the pad commands (buttons, the start lists, the title list).
//
// Checked: the name and the argument are cut from the text; a well-formed command object comes
// apart into exactly its name and argument; each list reader gives what its fields, cut at every
// "@" and read in groups, say (at most 32 buttons, however long the list); the process-wide values
// take the same. A hang on any list is caught by libFuzzer's time limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.h"
#include "fuzz_check.h"
#include "pad/lists.h"
#include "protocol/split_message.h"

namespace vantrel::protocol {
namespace {

using namespace pad;  // the "@" lists are the pad's settings

// A list's fields: each ended by "@"; a last one without it counts when it is not empty.
std::vector<std::string_view> Fields(std::string_view list) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == '@') {
      fields.push_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < list.size()) fields.push_back(list.substr(start));
  return fields;
}

// Field `i` of a list, empty past its end (a group the list ends in is completed so).
std::string_view FieldAt(const std::vector<std::string_view>& fields, std::size_t i) {
  return i < fields.size() ? fields[i] : std::string_view{};
}

std::size_t Groups(const std::vector<std::string_view>& fields, std::size_t group_size) {
  return (fields.size() + group_size - 1) / group_size;
}

void CheckButtons(std::string_view list, const std::vector<std::string_view>& fields) {
  ButtonTable table;
  ReadButtonList(list, table);
  const std::size_t groups = Groups(fields, 5);
  FUZZ_CHECK(table.count >= 0 && table.count <= ButtonTable::kCapacity);
  FUZZ_CHECK(static_cast<std::size_t>(table.count) == std::min<std::size_t>(groups, ButtonTable::kCapacity));
  for (std::size_t i = 0; i < static_cast<std::size_t>(table.count); ++i) {
    for (std::size_t p = 0; p < 4; ++p) FUZZ_CHECK(table.entries[i].position[p] == ReadDecimal(FieldAt(fields, i * 5 + p)));
    FUZZ_CHECK(table.entries[i].event_code == ReadDecimal(FieldAt(fields, i * 5 + 4)));
  }

  ParseButtonList(list);
  const ButtonTable current = CurrentButtonTable();
  FUZZ_CHECK(current.count == table.count);
  for (int i = 0; i < table.count; ++i) FUZZ_CHECK(current.entries[i].event_code == table.entries[i].event_code);
}

void CheckStart(std::string_view list, const std::vector<std::string_view>& fields, StartKind kind) {
  StartNumbers numbers;
  ReadStartList(list, kind, numbers);
  const std::size_t groups = Groups(fields, 6);
  if (groups == 0) {
    FUZZ_CHECK(numbers.s1 == 0 && numbers.s2 == 0 && numbers.sign_s5 == 0 && numbers.finger_s5 == 0 && !numbers.finger_confirm);
    return;
  }
  // The last group decides.
  const std::size_t at = (groups - 1) * 6;
  FUZZ_CHECK(numbers.s1 == ReadDecimal(FieldAt(fields, at)));
  FUZZ_CHECK(numbers.s2 == ReadDecimal(FieldAt(fields, at + 1)));
  FUZZ_CHECK(numbers.s3 == ReadDecimal(FieldAt(fields, at + 2)));
  FUZZ_CHECK(numbers.s4 == ReadDecimal(FieldAt(fields, at + 3)));
  const std::int32_t s5 = ReadDecimal(FieldAt(fields, at + 4));
  FUZZ_CHECK(kind == StartKind::Signing ? numbers.sign_s5 == s5 && numbers.finger_s5 == 0
                                        : numbers.finger_s5 == s5 && numbers.sign_s5 == 0);
  FUZZ_CHECK(numbers.finger_confirm == (ReadDecimal(FieldAt(fields, at + 5)) == 1));

  ParseStartList(list, kind);
  const StartNumbers current = CurrentStartNumbers();
  FUZZ_CHECK(current.s1 == numbers.s1 && current.s4 == numbers.s4 && current.finger_confirm == numbers.finger_confirm);
}

void CheckTitle(std::string_view list, const std::vector<std::string_view>& fields) {
  TitleSettings title;
  ReadTitleList(list, title);
  const std::size_t groups = Groups(fields, 6);
  if (groups == 0) {
    FUZZ_CHECK(title.title.empty() && title.t1 == 0 && !title.flag);
    return;
  }
  const std::size_t at = (groups - 1) * 6;
  FUZZ_CHECK(title.title == FieldAt(fields, at));
  FUZZ_CHECK(title.t1 == ReadDecimal(FieldAt(fields, at + 1)));
  FUZZ_CHECK(title.t4 == ReadDecimal(FieldAt(fields, at + 4)));
  FUZZ_CHECK(title.flag == (ReadDecimal(FieldAt(fields, at + 5)) == 1));

  ParseTitleList(list);
  FUZZ_CHECK(CurrentTitleSettings().title == title.title);
}

// Characters a name or an argument of a well-formed command object cannot hold here.
std::string Without(std::string_view text, std::string_view banned) {
  std::string out;
  for (char c : text) {
    if (banned.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

}  // namespace
}  // namespace vantrel::protocol

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel::protocol;
  using namespace vantrel::pad;
  const std::string_view text = vantrel::fuzz::AsText(data, size);

  const CommandText cut = CutCommand(text);
  FUZZ_CHECK(vantrel::fuzz::IsPartOf(cut.command, text));
  FUZZ_CHECK(vantrel::fuzz::IsPartOf(cut.argument, text));

  // The same bytes as the name and argument of the object pages send.
  const std::size_t half = size == 0 ? 0 : data[0] % (size + 1);
  const std::string name = Without(text.substr(0, half), ":,}");
  const std::string argument = Without(text.substr(half), "}");
  const CommandText object = CutCommand(R"({"type":")" + name + R"(","data":")" + argument + R"("})");
  FUZZ_CHECK(object.command == name);
  FUZZ_CHECK(object.argument == argument);

  for (const std::string_view list : {std::string_view(cut.argument), text}) {
    const auto fields = Fields(list);
    CheckButtons(list, fields);
    CheckStart(list, fields, StartKind::Signing);
    CheckStart(list, fields, StartKind::Fingerprint);
    CheckTitle(list, fields);
  }
  return 0;
}
