#pragma once
// The state of the virtual reader and the card on it, changed by control lines:
//
//   reader on|off         ReaderOpen succeeds (1) or fails (0)                    default on
//   card on|off           a card lies on the reader or not                        default on
//   code N                CardRead's answer while a card lies there (0 without)   default 1
//   photo ok              CardPhoto answers 1 and writes the sample JPEG as zp.jpg (default)
//   photo fail            CardPhoto answers 0 and writes nothing
//   photo missing         CardPhoto answers 1 but zp.jpg is deleted
//   photo size N          CardPhoto answers 1 and writes N patterned bytes as zp.jpg
//   field KEY TEXT        the card's text for KEY (name, sex, birthdate, address, idnum, issue,
//                         effecte, expired, nation) in place of the sample; TEXT is UTF-8 with
//                         %XX escapes for any byte (e.g. %0A for a line break)
//   calls                 answers the latest operations called (up to 20000), space-separated
//   count OPERATION       answers how often an operation (as "calls" names it) has been called
//
// Every line is answered with one line: "ok", the calls, or "error ..." for a line not understood.
// VANTREL_VIRTUAL_CARD holds the lines to start with, separated by ";"; VANTREL_VIRTUAL_CARD_PORT
// names the loopback port where further lines are taken while the library is loaded.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace termb_virtual {

struct PhotoPlan {
  enum Kind { Sample, Fail, Missing, Size } kind = Sample;
  std::size_t size = 0;
};

class VirtualReader {
 public:
  // The one reader of the process, set up from the environment on first use.
  static VirtualReader& Instance();

  int Open();
  int Read();
  // Notes an operation whose answer does not depend on the state.
  void Note(std::string_view operation);
  // The text for a field key in UTF-8; notes the call under the key.
  std::string Field(std::string_view key);
  PhotoPlan Photo();

  std::string Control(std::string_view line);

 private:
  VirtualReader() = default;
  void NoteLocked(std::string_view operation);

  std::mutex lock_;
  bool connected_ = true;
  bool card_ = true;
  int code_ = 1;
  PhotoPlan photo_;
  std::map<std::string, std::string, std::less<>> fields_;
  std::vector<std::string> calls_;
  std::map<std::string, long long, std::less<>> counts_;
};

}  // namespace termb_virtual
