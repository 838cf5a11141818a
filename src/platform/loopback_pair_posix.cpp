/*
 * Builds a connected pair of loopback sockets by connecting to a temporary listener on a port the
 * system picks, then accepting that connection.
 */
#include "platform/loopback_pair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::platform {

LoopbackPair ConnectLoopbackPair() {
  const Socket listener = ListenLoopback(0, 1);
  if (listener == kNoSocket) return {};
  sockaddr_in address{};
  socklen_t length = sizeof address;
  LoopbackPair pair;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 left the choice to the system, so getsockname has to supply the real address before
  // connect can use it.
  if (fd >= 0 && getsockname(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    pair.connected = fd;
    pair.accepted = Accept(listener);
  } else if (fd >= 0) {
    close(fd);
  }
  Close(listener);
  if (pair.accepted == kNoSocket && pair.connected != kNoSocket) {
    Close(pair.connected);
    pair.connected = kNoSocket;
  }
  return pair;
}

}  // namespace vantrel::platform
