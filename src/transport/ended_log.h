#pragma once
// The log's lines about connections that ended before their opening request was taken, so the log
// tells "the browser stopped it" from "the service refused it"; a crowd of them is counted, not
// listed.
#include <chrono>
#include <cstddef>

#include "transport/accept_loop.h"

namespace vantrel::transport {

class EndedWithoutRequestLog {
 public:
  // Lines a minute; the rest of the minute's connections are counted in one line.
  static constexpr int kLinesPerMinute = 20;

  // On the accepting thread, which alone calls it: writes the line (or counts it) at once.
  void Note(EndedWithoutRequest why, std::size_t bytes, long long open_ms);

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point minute_start_{};
  int lines_ = 0;
  int unlisted_ = 0;
};

}  // namespace vantrel::transport
