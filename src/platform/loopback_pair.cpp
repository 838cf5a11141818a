#include "platform/loopback_pair.h"

namespace vantrel::platform {

LoopbackPair ConnectLoopbackPair() {
  const Socket listener = ListenLoopback(0, 1);
  if (listener == kNoSocket) return {};
  LoopbackPair pair;
  if (const std::uint16_t port = BoundPort(listener); port != 0) pair.connected = ConnectLoopback(port);
  if (pair.connected != kNoSocket) pair.accepted = Accept(listener);
  Close(listener);
  if (pair.accepted == kNoSocket && pair.connected != kNoSocket) {
    Close(pair.connected);
    pair.connected = kNoSocket;
  }
  return pair;
}

}  // namespace vantrel::platform
