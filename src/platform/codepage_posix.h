#pragma once
// Linux only: the iconv conversion behind the code-page functions, open to tests that force a
// code set such as GBK.
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::platform {

std::string ConvertCodeSet(const char* from, const char* to, std::string_view text, char replacement);
// Every byte converted, NULs included; nullopt at the first sequence that is not text in `from`
// (or when there is no such conversion).
std::optional<std::string> ConvertCodeSetExactly(const char* from, const char* to, std::string_view text);
const char* AnsiCodeSet();

}  // namespace vantrel::platform
