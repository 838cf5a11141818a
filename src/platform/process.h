#pragma once
// The process and its surroundings: own path, single instance, autorun, time, ending.
#include <string>
#include <string_view>

namespace vantrel::platform {

// Whether the system gives the executable a module handle (always so outside Windows).
bool HasModuleHandle();

// Full path of the executable, in UTF-8 on every system: on Windows each path of the program is
// UTF-8 and becomes UTF-16 at the system's call (platform/win_text.h).
std::string ModulePath();

// The separator the system's paths use ('\\' on Windows, '/' elsewhere).
char PathSeparator();

// Takes the process-wide single-instance lock named after the executable file. False when another
// process holds it (or access to it is denied). The lock is held until the process ends.
bool AcquireSingleInstance(const std::string& name);

enum class AutorunResult { Registered, NotAvailable, WriteFailed };
// Registers the executable to start with the user's session under value_name.
AutorunResult RegisterAutorun(const std::string& value_name, const std::string& executable_path);
// The executable registered under value_name; empty when none is (or it cannot be read).
std::string RegisteredAutorun(const std::string& value_name);
// The executable registered under value_name for every user's session (Windows: HKLM's Run key,
// written by the per-machine MSI); empty when none is, and always elsewhere.
std::string RegisteredAutorunForAllUsers(const std::string& value_name);

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalTime Now();

void SleepMs(int milliseconds);

// Hands a text to the debugger (Windows) or does nothing where there is no such channel.
void DebugOutput(const std::string& text);

// Ends the whole process at once, without unwinding or running destructors.
[[noreturn]] void TerminateNow(int exit_code);

// Writes a start-up failure text to standard output (as wide text on Windows).
void PrintFailure(std::string_view utf8_text);

}  // namespace vantrel::platform
