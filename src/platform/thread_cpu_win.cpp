/*
 * Adds the kernel and user time of the calling thread and gives it in nanoseconds; a failed query
 * gives zero.
 */
#include "platform/thread_cpu.h"

#include <windows.h>

namespace vantrel::platform {

std::chrono::nanoseconds ThreadCpuTime() {
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return {};
  const auto ticks = [](const FILETIME& time) {
    // High 1 with low 5 gives 4294967301 ticks.
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  // FILETIME counts 100 ns units.
  return std::chrono::nanoseconds(static_cast<long long>((ticks(kernel) + ticks(user)) * 100));
}

}  // namespace vantrel::platform
