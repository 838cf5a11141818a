/*
 * Counts host ends in a row and derives the next pause.
 */
#include "devicehost/restart_pause.h"

#include <algorithm>

namespace vantrel::devicehost {

RestartPause::Duration RestartPause::AfterEnd(Duration served) {
  using namespace std::chrono_literals;
  if (served >= 10min) ends_in_a_row_ = 0;
  ++ends_in_a_row_;
  if (ends_in_a_row_ == 1) return Duration::zero();
  // Third end: one doubling, 2 s. Eighth: six, 64 s, cut to 60 s.
  const int doublings = std::min(ends_in_a_row_ - 2, 6);  // 1 s << 6 is past the 60 s cap
  return std::min<Duration>(std::chrono::seconds(1) * (1 << doublings), 60s);
}

}  // namespace vantrel::devicehost
