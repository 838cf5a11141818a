#include "common/ini_value.h"

#include "platform/files.h"
#include "platform/regular_file.h"

namespace vantrel {
namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> IniValue(std::string_view text, std::string_view section, std::string_view key) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte-order mark
  std::optional<std::string> value;
  bool in_section = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      in_section = close != std::string_view::npos && SameIgnoringCase(Trimmed(line.substr(1, close - 1)), section);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (in_section && equals != std::string_view::npos && SameIgnoringCase(Trimmed(line.substr(0, equals)), key)) {
      value = std::string(Trimmed(line.substr(equals + 1)));
    }
  }
  return value;
}

std::optional<std::string> IniFileValue(const std::string& path, std::string_view section, std::string_view key) {
  if (!platform::PathExists(path)) return std::nullopt;
  std::string contents;
  // Written by hand, so far below 1 MiB; a FIFO or a device in its place must not hold the caller.
  if (platform::ReadRegularFile(path, 1024 * 1024, contents).outcome != platform::FileReadResult::Ok) return std::nullopt;
  return IniValue(contents, section, key);
}

}  // namespace vantrel
