#pragma once
// Small helpers for ASCII text: the protocols and files we read compare their keywords without
// regard to case and allow blanks around them.
#include <string>
#include <string_view>

namespace vantrel {

// Whether two texts are equal when ASCII letters are compared without regard to case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The text without blanks, tabs and carriage returns at either end.
std::string_view Trimmed(std::string_view text);

// The text with its ASCII capitals in lower case; other bytes unchanged.
std::string Lowered(std::string_view text);

}  // namespace vantrel
