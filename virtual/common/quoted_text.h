#pragma once
// How the virtual devices write texts into their call records: in double quotes, with bytes
// outside printable ASCII (and '"', '\') as \xHH, so code pages can be checked exactly.
#include <string>
#include <string_view>

namespace virtual_common {

std::string Quote(std::string_view text);

}  // namespace virtual_common
