/*
 * Keeps the pause for the next restart and works out the one after it.
 */
#include "tools/guardian/restart_pause.h"

#include <algorithm>

namespace vantrel::guardian {

std::chrono::milliseconds RestartPause::AfterRun(std::chrono::milliseconds run_time) {
  if (run_time >= kCalmRun) next_ = std::chrono::milliseconds::zero();
  const std::chrono::milliseconds pause = next_;
  // 32 s doubles to 64 s, cut to 60 s.
  next_ = pause == std::chrono::milliseconds::zero() ? kFirstPause : std::min(pause * 2, kLongestPause);
  return pause;
}

}  // namespace vantrel::guardian
