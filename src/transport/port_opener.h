#pragma once
// A listening socket on a local port that another program may hold for a while (an older copy of
// the service in another session, another product): the first try is logged with its cause and
// the holder, then the port is tried again every few seconds until it opens, without a line per
// try.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net.h"

namespace vantrel::transport {

inline constexpr std::chrono::milliseconds kPortRetryInterval{2000};

// Tells the user which port the service waits for and why ("port 12001 is taken by nc"); an empty
// text once the port is open. Called on the thread that tried the port.
using PortNotice = void (*)(std::uint16_t port, std::string_view text);

// Sets the notice for every port the service opens from now on; start-up sets it before the
// first listener. Without one, only the log says it.
void SetPortNotice(PortNotice notice);

class PortOpener {
 public:
  // `lost` says in the log what the service cannot do while the port is closed to it.
  PortOpener(std::uint16_t port, int backlog, std::string lost,
             std::chrono::milliseconds retry = kPortRetryInterval);

  // One try. A failure is logged, with the holder, when its cause differs from the last one's.
  platform::Socket TryOnce();

  // Tries until the port opens, `retry` apart, and says in the log when it opens after a failure.
  // kNoSocket only when the port is closed to this user (port 843 on Linux without root): trying
  // again could not help, and the thread would wake for nothing.
  platform::Socket OpenWhenFree();

  std::uint16_t port() const { return port_; }
  std::chrono::milliseconds retry() const { return retry_; }
  // Whether the last try failed because the port is closed to this user for good.
  bool ClosedToThisUser() const { return platform::PortClosedToThisUser(last_error_); }

 private:
  const std::uint16_t port_;
  const int backlog_;
  const std::string lost_;
  const std::chrono::milliseconds retry_;
  int last_error_ = 0;  // the cause already logged; 0 while no try has failed
  std::chrono::steady_clock::time_point first_failure_;
};

}  // namespace vantrel::transport
