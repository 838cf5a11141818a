/*
 * Carries loopback TCP over BSD sockets: opening listeners and connections, waiting for data with
 * a time limit, and moving bytes. The accept, poll, receive and send loops repeat a call that a
 * signal interrupted, so EINTR does not reach callers as a failure. A typical listener goes from
 * ListenLoopback through WaitReadable and Accept to Receive and SendAll. Sockets are returned as
 * plain handles, which the caller has to close.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <vector>

#include "platform/net.h"

namespace vantrel::platform {

bool NetStartup() {
  // A peer that goes away mid-send must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

// A port in use gives EADDRINUSE, which is false here because its holder may go away.
bool PortClosedToThisUser(int system_error) { return system_error == EACCES || system_error == EPERM; }

Socket ListenLoopback(std::uint16_t port, int backlog, int* system_error) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (system_error) *system_error = errno;
    return kNoSocket;
  }
  const int yes = 1;
  // Lets a restarted service bind its port again while old connections from it are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0) {
    // Read errno before close, which may overwrite it.
    if (system_error) *system_error = errno;
    close(fd);
    return kNoSocket;
  }
  return fd;
}

std::uint16_t BoundPort(Socket socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

Socket ConnectLoopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return kNoSocket;
  }
  return fd;
}

Socket Accept(Socket listener, int* system_error) {
  if (listener == kNoSocket) {
    if (system_error) *system_error = EBADF;
    return kNoSocket;
  }
  for (;;) {
    const int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      // Replies are small and must not wait behind a camera frame still awaiting its ACK.
      const int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      return fd;
    }
    if (errno != EINTR) {
      if (system_error) *system_error = errno;
      return kNoSocket;
    }
  }
}

AcceptFailure ClassifyAcceptFailure(int system_error) {
  switch (system_error) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return AcceptFailure::OutOfHandles;
    case ECONNABORTED:
    case EPROTO:
    case EAGAIN:
    case EINTR:
      return AcceptFailure::PeerGone;
    default:
      return AcceptFailure::Other;
  }
}

std::size_t RaiseOpenHandleLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  // A process may raise its soft limit up to the hard one without privileges. If that fails,
  // `limit` keeps the old values and those are reported.
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(limit.rlim_cur);
}

int WaitReadable(const Socket* sockets, std::size_t count, unsigned char* readable, int timeout_ms) {
  if (count > kMaxWaitSockets) return -1;
  std::vector<pollfd> polled(count);
  for (std::size_t i = 0; i < count; ++i) polled[i] = {static_cast<int>(sockets[i]), POLLIN, 0};
  int ready;
  do {
    ready = poll(polled.data(), static_cast<nfds_t>(count), timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  // poll reports POLLHUP and POLLERR without being asked, so any event counts as readable and the
  // caller's next read meets the end or the error.
  for (std::size_t i = 0; i < count; ++i) readable[i] = polled[i].revents != 0 ? 1 : 0;
  return ready;
}

int Receive(Socket socket, char* buffer, int capacity, int timeout_ms) {
  // A negative timeout skips the poll and lets recv block for as long as it takes.
  if (timeout_ms >= 0) {
    pollfd p{static_cast<int>(socket), POLLIN, 0};
    int ready;
    do {
      ready = poll(&p, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return kReceiveTimeout;
    if (ready < 0) return kReceiveError;
  }
  for (;;) {
    const ssize_t n = recv(static_cast<int>(socket), buffer, static_cast<std::size_t>(capacity), 0);
    if (n > 0) return static_cast<int>(n);
    // recv also returns 0 for a zero capacity, so `capacity` must be above 0 for this to mean a
    // closed connection.
    if (n == 0) return kReceiveClosed;
    if (errno != EINTR) return kReceiveError;
  }
}

bool SendAll(Socket socket, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = send(static_cast<int>(socket), data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // An expired send timeout arrives here as EAGAIN. Part of the data may already be sent, so
    // after false the stream cannot be resumed at a known place.
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SendAll(Socket socket, const char* head, std::size_t head_length, const char* body, std::size_t body_length) {
  iovec parts[2] = {{const_cast<char*>(head), head_length}, {const_cast<char*>(body), body_length}};
  iovec* next = parts;
  int count = 2;
  while (count > 0) {
    // Empty parts are skipped because a send of no bytes returns 0, which is taken as failure
    // below. With both parts empty the result is true and nothing is sent.
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
    const ssize_t n = sendmsg(static_cast<int>(socket), &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Step over what went out: whole parts first, then into the part the send stopped in.
    std::size_t sent = static_cast<std::size_t>(n);
    // With a head of 10 bytes, a body of 100 and 30 sent, the head is dropped, 20 remain in
    // `sent`, and the body continues at offset 20 with 80 left.
    while (count > 0 && sent >= next->iov_len) {
      sent -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + sent;
      next->iov_len -= sent;
    }
  }
  return true;
}

void SetSendTimeout(Socket socket, int timeout_ms) {
  // 2500 ms becomes 2 s and 500000 µs. A timeout of 0 means no limit to the system, not an
  // immediate failure.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void Shutdown(Socket socket) { shutdown(static_cast<int>(socket), SHUT_RDWR); }

void Close(Socket socket) { close(static_cast<int>(socket)); }

}  // namespace vantrel::platform
