#pragma once
// The pause before a library's next host while its hosts keep dying: none after one end, then
// 1 s, twice as long after each end that follows, at most 60 s; a host that served ten minutes or
// more starts the count again. A library that breaks at every call is tried less and less often,
// while a single failure costs the next command nothing.
#include <chrono>

namespace vantrel::devicehost {

class RestartPause {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // Counts one end of a host that served for `served`, and gives the pause before the next.
  Duration AfterEnd(Duration served);

 private:
  int ends_in_a_row_ = 0;
};

}  // namespace vantrel::devicehost
