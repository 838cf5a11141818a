#pragma once
// One value of an INI-style settings file ("[Section]" lines, "key=value" lines, comments after
// ';' or '#' at a line's start), for the settings read outside the origin rules (the log's).
// Section and key are compared without regard to ASCII case; the value is trimmed of blanks.
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The value of `key` in `section` of the text (the last one when it is given twice); nothing when
// absent.
std::optional<std::string> IniValue(std::string_view text, std::string_view section, std::string_view key);

// The same, read from a file; nothing when the file cannot be read.
std::optional<std::string> IniFileValue(const std::string& path, std::string_view section, std::string_view key);

}  // namespace vantrel
