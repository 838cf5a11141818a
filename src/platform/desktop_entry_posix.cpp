/*
 * Writes a path as a desktop entry's quoted Exec value and reads one back. The reader undoes the
 * writer's two layers in reverse order, the string escapes first and the quoting second.
 */
#include "platform/desktop_entry_posix.h"

namespace vantrel::platform {

std::string DesktopExecValue(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    // The path a$b becomes "a\\$b": one backslash quotes the dollar sign, and the string layer
    // doubles it.
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '\\') quoted += "\\\\\\";  // the quoting's backslash and its own, both doubled
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + '"';
}

std::optional<std::string> DesktopExecPath(const std::string& value) {
  // First the string escapes: "\\" gives one backslash.
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
    unescaped += value[i];
  }
  if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"') return std::nullopt;
  std::string path;
  for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
    char c = unescaped[i];
    if (c == '\\') {
      // The last character is the closing quote, so a backslash right before it has nothing left
      // to escape.
      if (i + 2 >= unescaped.size()) return std::nullopt;
      c = unescaped[++i];
      if (c != '"' && c != '`' && c != '$' && c != '\\') return std::nullopt;
    } else if (c == '%') {
      if (i + 2 >= unescaped.size() || unescaped[i + 1] != '%') return std::nullopt;
      ++i;
    } else if (c == '"' || c == '`' || c == '$') {
      return std::nullopt;
    }
    path += c;
  }
  return path;
}

}  // namespace vantrel::platform
