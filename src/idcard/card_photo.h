#pragma once
#include <optional>
#include <string>

namespace vantrel::idcard {

// The holder's photo as the reader library left it: the bytes of "zp.jpg" in the data directory.
// When it cannot be had, logs why under "error: " ("CreateFile failed", "new failed" or
// "ReadFile failed") and returns nothing. The file is never written here.
std::optional<std::string> ReadCardPhoto();

// Removes "zp.jpg": the holder's photo is not left on the disk once its read is over (the reader
// library writes it afresh at every read, and nothing else of the service reads it).
void RemoveCardPhoto();

}  // namespace vantrel::idcard
