/*
 * Reads the CPU time the calling thread has used so far; a failed clock gives zero.
 */
#include "platform/thread_cpu.h"

#include <ctime>

namespace vantrel::platform {

std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return {};
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace vantrel::platform
