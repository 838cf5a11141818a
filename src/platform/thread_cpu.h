#pragma once
// The processor time the calling thread has used, for work that keeps itself within a share of
// one core (the camera's fastest pace). Waiting, sleeping and blocked reads do not count.
#include <chrono>

namespace vantrel::platform {

// Zero where the system cannot tell.
std::chrono::nanoseconds ThreadCpuTime();

}  // namespace vantrel::platform
