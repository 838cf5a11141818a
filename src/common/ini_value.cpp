#include "common/ini_value.h"

#include "common/settings.h"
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

// Calls `on_line(section, line)` for each line that is neither blank nor a comment, with the
// section it lies in (empty before the first) and the line trimmed; section lines come with their
// own name.
template <typename OnLine>
void ForEachLine(std::string_view text, OnLine on_line) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte-order mark
  std::string_view section;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // A section line without its "]" ends the section before it and opens none.
      section = close == std::string_view::npos ? std::string_view() : Trimmed(line.substr(1, close - 1));
    }
    on_line(section, line);
  }
}

}  // namespace

std::optional<std::string> IniValue(std::string_view text, std::string_view section, std::string_view key) {
  std::optional<std::string> value;
  ForEachLine(text, [&](std::string_view in, std::string_view line) {
    if (line.front() == '[' || in.empty() || !SameIgnoringCase(in, section)) return;
    const std::size_t equals = line.find('=');
    if (equals != std::string_view::npos && SameIgnoringCase(Trimmed(line.substr(0, equals)), key)) {
      value = std::string(Trimmed(line.substr(equals + 1)));
    }
  });
  return value;
}

std::vector<std::string> IniSections(std::string_view text) {
  std::vector<std::string> sections;
  ForEachLine(text, [&](std::string_view in, std::string_view line) {
    if (line.front() != '[' || in.empty()) return;
    for (const std::string& known : sections) {
      if (SameIgnoringCase(known, in)) return;
    }
    sections.emplace_back(in);
  });
  return sections;
}

bool IniHasSection(std::string_view text, std::string_view section) {
  bool found = false;
  ForEachLine(text, [&](std::string_view in, std::string_view line) {
    found = found || (line.front() == '[' && !in.empty() && SameIgnoringCase(in, section));
  });
  return found;
}

std::optional<std::string> IniFileValue(const std::string& path, std::string_view section, std::string_view key) {
  if (path == SettingsFilePath()) return SettingValue(section, key);
  if (!platform::PathExists(path)) return std::nullopt;
  std::string contents;
  // Written by hand, so far below 1 MiB; a FIFO or a device in its place must not hold the caller.
  if (platform::ReadRegularFile(path, 1024 * 1024, contents).outcome != platform::FileReadResult::Ok) return std::nullopt;
  return IniValue(contents, section, key);
}

}  // namespace vantrel
