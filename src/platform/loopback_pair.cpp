/*
 * Builds a connected pair of loopback sockets on one thread: the connect completes in the
 * listener's backlog, so Accept then finds it waiting.
 */
#include "platform/loopback_pair.h"

namespace vantrel::platform {

LoopbackPair ConnectLoopbackPair() {
  const OwnedSocket listener(ListenLoopback(0, 1));
  if (!listener) return {};
  LoopbackPair pair;
  if (const std::uint16_t port = BoundPort(listener.get()); port != 0) pair.connected.reset(ConnectLoopback(port));
  if (pair.connected) pair.accepted.reset(Accept(listener.get()));
  if (!pair.accepted) pair.connected.reset();
  return pair;
}

}  // namespace vantrel::platform
