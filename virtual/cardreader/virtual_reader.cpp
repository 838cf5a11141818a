/*
 * Keeps one process-wide state that the library's operations read and control lines change. Each
 * operation takes lock_ and is recorded before its answer is worked out; Control holds the same
 * lock while it acts, so a line from the port's thread takes effect between two operations, not
 * within one. Lines come first from an environment variable and then from the loopback port, and
 * both go through Control.
 */
#include "virtual_reader.h"

#include <cstdlib>
#include <sstream>
#include <thread>

#include "common/control_port.h"
#include "host.h"
#include "sample_card.h"

namespace termb_virtual {
namespace {

constexpr std::size_t kMaxCalls = 20000;
constexpr std::size_t kMaxPhotoSize = 64u << 20;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape needs two hex digits after the percent sign; otherwise the sign is kept as plain text.
// %4A gives 4 * 16 + 10 = 74, the letter J, while 100% stays 100%.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Leaves value alone for any other word, so "card maybe" changes nothing and falls through to the
// error at the end of Control.
bool ParseSwitch(const std::string& word, bool& value) {
  if (word != "on" && word != "off") return false;
  value = word == "on";
  return true;
}

}  // namespace

VirtualReader& VirtualReader::Instance() {
  // Never destroyed: the control port's thread may still use it while the process ends.
  static VirtualReader* const reader = [] {
    // The set-up works on instance directly, because calling Instance() from here would re-enter
    // the static's own initialisation.
    auto* instance = new VirtualReader;
    KeepForTheProcess(instance);
    if (const char* start = std::getenv("VANTREL_VIRTUAL_CARD")) {
      std::string_view lines = start;
      while (!lines.empty()) {
        const auto end = lines.find(';');
        // Start-up lines run before the port's thread exists, and their answers are dropped. The
        // split comes before any decoding, so a semicolon inside a field text has to be written as
        // %3B.
        instance->Control(lines.substr(0, end));
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
      }
    }
    const char* port_text = std::getenv("VANTREL_VIRTUAL_CARD_PORT");
    // atoi gives 0 for text that does not start with a number, so such a value opens no port.
    if (const int port = port_text ? std::atoi(port_text) : 0; port > 0 && port < 65536) {
      std::thread([port, instance] {
        // The reader's answers are single lines without their ending.
        virtual_common::ServeControlPort(port,
                                         [instance](std::string_view line) { return instance->Control(line) + "\n"; });
      }).detach();
    }
    return instance;
  }();
  return *reader;
}

int VirtualReader::Open() {
  std::lock_guard guard(lock_);
  NoteLocked("open");
  return connected_ ? 1 : 0;
}

int VirtualReader::Read() {
  std::lock_guard guard(lock_);
  NoteLocked("read");
  return card_ ? code_ : 0;
}

void VirtualReader::Note(std::string_view operation) {
  std::lock_guard guard(lock_);
  NoteLocked(operation);
}

std::string VirtualReader::Field(std::string_view key) {
  std::lock_guard guard(lock_);
  NoteLocked(key);
  // A stored text wins even when it is empty: after "field name" without a text, the name reads as
  // blank instead of the sample's.
  const auto found = fields_.find(key);
  return found != fields_.end() ? found->second : std::string(SampleField(key));
}

PhotoPlan VirtualReader::Photo() {
  std::lock_guard guard(lock_);
  NoteLocked("photo");
  return photo_;
}

void VirtualReader::NoteLocked(std::string_view operation) {
  // At 20000 entries the oldest 10000 go at once, so the costly shift comes once in 10000 calls
  // instead of at each one. counts_ is kept apart and loses nothing.
  if (calls_.size() >= kMaxCalls) calls_.erase(calls_.begin(), calls_.begin() + kMaxCalls / 2);
  calls_.emplace_back(operation);
  ++counts_[std::string(operation)];
}

std::string VirtualReader::Control(std::string_view line) {
  std::istringstream words{std::string(line)};
  std::string command, value;
  words >> command >> value;
  std::lock_guard guard(lock_);
  if (command == "reader" && ParseSwitch(value, connected_)) return "ok";
  if (command == "card" && ParseSwitch(value, card_)) return "ok";
  if (command == "code" && !value.empty()) {
    code_ = std::atoi(value.c_str());
    return "ok";
  }
  if (command == "photo") {
    // A refused value, such as a size past the limit, leaves the earlier plan in force.
    if (value == "ok") photo_ = {PhotoPlan::Sample};
    else if (value == "fail") photo_ = {PhotoPlan::Fail};
    else if (value == "missing") photo_ = {PhotoPlan::Missing};
    else if (std::size_t size = 0; value == "size" && (words >> size) && size <= kMaxPhotoSize) photo_ = {PhotoPlan::Size, size};
    else return "error photo takes ok, fail, missing or size N (at most 64 MiB)";
    return "ok";
  }
  // The sample card doubles as the list of valid keys; an unknown key falls through to the final
  // error.
  if (command == "field" && !SampleField(value).empty()) {
    // The text is the rest of the line after one separating space.
    std::string text;
    std::getline(words, text);
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    fields_[value] = PercentDecoded(text);
    return "ok";
  }
  if (command == "calls") {
    std::string out;
    for (const auto& call : calls_) out.append(out.empty() ? "" : " ").append(call);
    return out;
  }
  if (command == "count") {
    const auto found = counts_.find(value);
    return std::to_string(found != counts_.end() ? found->second : 0);
  }
  if (command.empty()) return "ok";
  return "error unknown line: " + std::string(line);
}

}  // namespace termb_virtual
