#pragma once
// Windows only: conversions between the program's UTF-8 literals, UTF-16 and code pages.
#include <string>
#include <string_view>

namespace vantrel::platform {

std::wstring Widen(std::string_view text, unsigned code_page);
std::string Narrow(std::wstring_view text, unsigned code_page);

}  // namespace vantrel::platform
