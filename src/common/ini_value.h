#pragma once
// One value of an INI-style settings file ("[Section]" lines, "key=value" lines, comments after
// ';' or '#' at a line's start), for the settings read outside the origin rules (the log's).
// Section and key are compared without regard to ASCII case; the value is trimmed of blanks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The value of `key` in `section` of the text (the last one when it is given twice); nothing when
// absent.
std::optional<std::string> IniValue(std::string_view text, std::string_view section, std::string_view key);

// The same, read from a file; nothing when the file cannot be read. For the service's own
// Vantrel.ini (`SettingsFilePath()`), the value of the layer that holds the section
// (common/settings.h): the administrators' sources above the file win over it.
std::optional<std::string> IniFileValue(const std::string& path, std::string_view section, std::string_view key);

// The names of the sections in the text, each once, in the order they first come.
std::vector<std::string> IniSections(std::string_view text);

// Whether the text has a "[section]" line.
bool IniHasSection(std::string_view text, std::string_view section);

}  // namespace vantrel
