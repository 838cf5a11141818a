#pragma once
#include <optional>
#include <string>

namespace vantrel::idcard {

// The holder's photo as the reader library left it: the bytes of "zp.jpg" beside the executable.
// When it cannot be had, logs why under "error: " ("CreateFile failed", "new failed" or
// "ReadFile failed") and returns nothing. The file is never written or deleted here.
std::optional<std::string> ReadCardPhoto();

}  // namespace vantrel::idcard
