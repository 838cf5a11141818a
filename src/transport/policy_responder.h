#pragma once
// The cross-domain policy responder on 127.0.0.1:843: a second listener on the same accepting
// machinery as the WebSocket server.
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/net.h"
#include "transport/accept_loop.h"
#include "transport/peer_check.h"
#include "transport/port_opener.h"

namespace vantrel::transport {

inline constexpr std::uint16_t kPolicyPort = 843;

struct PolicyLimits {
  // How long a connection may stay silent, and has from its first byte to send its request.
  std::chrono::milliseconds quiet = std::chrono::seconds(3);
  // Requests being read at once; they cost a few bytes each, not a thread.
  std::size_t max_waiting = 2000;
};

class PolicyResponder {
 public:
  explicit PolicyResponder(PolicyLimits limits = {}, OtherUsers other_users = OtherUsers::Refuse);
  ~PolicyResponder() { Stop(); }
  PolicyResponder(const PolicyResponder&) = delete;
  PolicyResponder& operator=(const PolicyResponder&) = delete;

  // One try at the port; false, logged with the cause and the holder, when it cannot listen (yet).
  bool Open(std::uint16_t port = kPolicyPort, std::chrono::milliseconds retry = kPortRetryInterval);
  // Starts the accepting thread, after Open: when the port could not be opened, it first tries it
  // again every `retry` until it opens; it ends at once when the port is closed to this user (843
  // on Linux without root).
  bool Start();
  void Stop() { acceptor_.Stop(); }
  // The port asked for of Open (for port 0, the one the system gave).
  std::uint16_t port() const { return port_; }

 private:
  bool Answer(platform::OwnedSocket& socket) const;

  const OtherUsers other_users_;
  std::optional<PortOpener> opener_;
  platform::OwnedSocket listener_;
  std::uint16_t port_ = 0;
  RequestAcceptor acceptor_;  // last: stopped first
};

}  // namespace vantrel::transport
