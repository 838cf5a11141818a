#pragma once
// Lets a test make a device library fault inside one of its own functions, as a maker's library
// that crashes would: the environment variable names the exported function, and that function
// writes through a null pointer (an access violation on Windows, SIGSEGV elsewhere).

namespace virtual_common {

// Faults when the environment variable `variable` holds exactly `function`; returns otherwise.
void CrashIfNamed(const char* variable, const char* function);

}  // namespace virtual_common
