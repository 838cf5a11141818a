/*
 * Builds a connected pair of loopback sockets through a temporary listener, whose address is read
 * back because the system picks the port.
 */
#include "platform/loopback_pair.h"

#include <winsock2.h>
#include <windows.h>

namespace vantrel::platform {

LoopbackPair ConnectLoopbackPair() {
  const Socket listener = ListenLoopback(0, 1);
  if (listener == kNoSocket) return {};
  sockaddr_in address{};
  int length = sizeof address;
  LoopbackPair pair;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s != INVALID_SOCKET &&
      getsockname(static_cast<SOCKET>(listener), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
      connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    pair.connected = static_cast<Socket>(s);
    // The handshake completes in the listener's backlog, so connect returns before Accept is
    // called and one thread can do both.
    pair.accepted = Accept(listener);
  } else if (s != INVALID_SOCKET) {
    closesocket(s);
  }
  Close(listener);
  if (pair.accepted == kNoSocket && pair.connected != kNoSocket) {
    Close(pair.connected);
    pair.connected = kNoSocket;
  }
  return pair;
}

}  // namespace vantrel::platform
