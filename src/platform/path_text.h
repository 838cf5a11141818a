#pragma once
// Paths in the log's texts. On Windows the program's paths are UTF-8 (platform/process.h) and the
// log's texts are in the ANSI code page.
#include <string>

namespace vantrel::platform {

// A path for a log line: on Windows in the ANSI code page, the characters it lacks as "?";
// elsewhere the path as it is.
std::string LogTextOfPath(const std::string& path);

}  // namespace vantrel::platform
