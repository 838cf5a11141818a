#pragma once
// Linux only: the iconv conversion behind the code-page functions, open to tests that force a
// code set such as GBK.
#include <string>
#include <string_view>

namespace vantrel::platform {

std::string ConvertCodeSet(const char* from, const char* to, std::string_view text, char replacement);
const char* AnsiCodeSet();

}  // namespace vantrel::platform
