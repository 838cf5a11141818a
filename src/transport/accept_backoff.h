#pragma once
// A failing accept (for example on a port another program holds) waits a little longer each time,
// up to a few seconds, so no thread spins.
#include <algorithm>

#include "platform/process.h"

namespace vantrel::transport {

class AcceptBackoff {
 public:
  void Wait() {
    platform::SleepMs(delay_ms_);
    delay_ms_ = std::min(delay_ms_ * 2, kMaxDelayMs);
  }
  void Reset() { delay_ms_ = kFirstDelayMs; }

 private:
  static constexpr int kFirstDelayMs = 50;
  static constexpr int kMaxDelayMs = 5000;
  int delay_ms_ = kFirstDelayMs;
};

}  // namespace vantrel::transport
