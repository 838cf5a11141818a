/*
 * Wraps the POSIX calls for a TCP server bound to the loopback address. ListenLoopback gives the
 * descriptor AcceptOne waits on, and the accepted one serves ReceiveSome and SendText until
 * CloseSocket. Accepts, receives and sends interrupted by a signal are repeated here, so callers
 * do not see them as failures.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "loopback_host.h"

namespace virtual_common {

LoopbackSocket ListenLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  const int yes = 1;
  // Lets a restarted process bind the port while old connections still sit in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return kNoSocket;
  }
  return fd;
}

LoopbackSocket AcceptOne(LoopbackSocket listener) {
  for (;;) {
    const int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      const int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      return fd;
    }
    // A connection dropped before it was accepted says nothing about the listener, so the wait
    // goes on.
    if (errno != EINTR && errno != ECONNABORTED) return kNoSocket;
  }
}

int ReceiveSome(LoopbackSocket socket, char* buffer, int capacity) {
  for (;;) {
    const ssize_t n = recv(static_cast<int>(socket), buffer, static_cast<std::size_t>(capacity), 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<int>(n);
  }
}

bool SendText(LoopbackSocket socket, std::string_view text) {
  while (!text.empty()) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE, which by default ends
    // the process. send may also take only part of the text, and the loop then offers the rest.
    const ssize_t n = send(static_cast<int>(socket), text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void CloseSocket(LoopbackSocket socket) { close(static_cast<int>(socket)); }

}  // namespace virtual_common
