#pragma once
// Windows only: conversions between the program's UTF-8 literals, UTF-16 and code pages.
#include <string>
#include <string_view>

namespace vantrel::platform {

std::wstring Widen(std::string_view text, unsigned code_page);
std::string Narrow(std::wstring_view text, unsigned code_page);

// The program's paths are UTF-8 (the executable's own path included, platform/process.h), and
// every file, library and process call takes them as UTF-16, so that no folder or account name is
// lost to the ANSI code page.
std::wstring WidePath(std::string_view utf8_path);

}  // namespace vantrel::platform
