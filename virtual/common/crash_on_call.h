#pragma once
// Lets a test make a device library fault or hang inside one of its own functions, as a maker's library
// that crashes would: the environment variable names the exported function, and that function
// writes through a null pointer (an access violation on Windows, SIGSEGV elsewhere). With
// VANTREL_VIRTUAL_CRASH_HOW=stack_overflow it recurses until its thread's stack overflows instead,
// with two_threads two threads of its own write through the null pointer at the same moment.

namespace virtual_common {

// Faults when the environment variable `variable` holds exactly `function` (or `function` + "/once",
// and the library has not failed so in this working folder before); returns otherwise.
void CrashIfNamed(const char* variable, const char* function);

// Never returns when the environment variable `variable` names `function` as above, as a library
// does that waits for a card pulled away mid-read or a pad that was unplugged; returns otherwise.
void HangIfNamed(const char* variable, const char* function);

}  // namespace virtual_common
