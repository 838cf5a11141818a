#pragma once
// How long the guardian waits before it starts a service that ended by a crash or a kill: not at
// all after the first end, then a second, twice as long after each end that follows, at most a
// minute; a run of ten minutes or more counts as calm and starts the count again.
#include <chrono>

namespace vantrel::guardian {

inline constexpr std::chrono::milliseconds kFirstPause{1000};  // after the second end in a row
inline constexpr std::chrono::milliseconds kLongestPause{60000};
inline constexpr std::chrono::milliseconds kCalmRun{10 * 60 * 1000};

class RestartPause {
 public:
  // The pause before the next start, given how long the run that has just ended lasted.
  std::chrono::milliseconds AfterRun(std::chrono::milliseconds run_time);

 private:
  std::chrono::milliseconds next_ = std::chrono::milliseconds::zero();
};

}  // namespace vantrel::guardian
