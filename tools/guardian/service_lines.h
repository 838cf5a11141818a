#pragma once
// What the service says on the guardian's channel (platform/service_control.h), read as the bytes
// come: its heartbeat's answers, that it has named a hang in its log, that it ends on purpose.
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::guardian {

class ServiceLines {
 public:
  // Takes what was read; whole lines are acted on, a line longer than any the service writes is
  // skipped up to its end.
  void Feed(std::string_view bytes);

  // The number of the last "pong" (0 before any).
  std::uint64_t LastPong() const { return last_pong_; }
  // How many "pong" lines came.
  std::uint64_t Pongs() const { return pongs_; }
  bool HangNamed() const { return hang_named_; }
  bool ExitAnnounced() const { return exit_announced_; }

 private:
  void Line(std::string_view line);

  std::string pending_;
  bool skipping_ = false;
  std::uint64_t last_pong_ = 0;
  std::uint64_t pongs_ = 0;
  bool hang_named_ = false;
  bool exit_announced_ = false;
};

}  // namespace vantrel::guardian
