#include "common/crash_on_call.h"

#include <cstdlib>
#include <cstring>

namespace virtual_common {
namespace {

// Read through a volatile variable, so the compiler can neither see the null nor turn the write
// into a trap instruction of its own: the fault is a real invalid memory access.
int* volatile g_nowhere = nullptr;

}  // namespace

// Left out of the sanitized build's null check, which would end the process with its own report
// before the fault the service's crash handler is there to name.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("null")))
#endif
void CrashIfNamed(const char* variable, const char* function) {
  const char* chosen = std::getenv(variable);
  if (chosen && std::strcmp(chosen, function) == 0) *g_nowhere = 1;
}

}  // namespace virtual_common
