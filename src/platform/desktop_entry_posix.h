#pragma once
// The autostart entry's Exec value, quoted and read back as the desktop entry specification asks.
#include <optional>
#include <string>

namespace vantrel::platform {

// The Exec value that starts `path` with no arguments: in double quotes, with '"', '`', '$' and '\'
// escaped by a backslash and '%' doubled, then every backslash doubled again (the escapes of
// string values, which readers undo first).
std::string DesktopExecValue(const std::string& path);

// The program an Exec value of that form starts; nullopt for any other form.
std::optional<std::string> DesktopExecPath(const std::string& value);

}  // namespace vantrel::platform
