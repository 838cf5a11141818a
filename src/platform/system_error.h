#pragma once
// The system's own error numbers (errno; GetLastError / WSAGetLastError), carried from the call
// that failed to the log, where an administrator reads why.
#include <string>

namespace vantrel::platform {

// A short text for a system error number: the common causes in the words the log uses on both
// systems ("address in use", "permission denied", "used by another program"), others as the
// system words them, with the number.
std::string SystemErrorText(int code);

}  // namespace vantrel::platform
