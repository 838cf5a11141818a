#pragma once
#include <cstdint>
#include <string_view>

namespace vantrel {

// Reads a decimal integer as pages write numbers in command arguments: leading white space is
// skipped, one optional sign is taken, digits are read up to the first other character, and a text
// without leading digits reads as 0. Values beyond 32 bits are clamped.
std::int32_t ReadDecimal(std::string_view text);

}  // namespace vantrel
