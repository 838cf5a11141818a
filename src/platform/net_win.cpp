// select() watches up to FD_SETSIZE sockets; Windows sockets' fd_set is a counted array, so a
// larger size only makes the set bigger.
#define FD_SETSIZE 4096
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/net.h"

namespace vantrel::platform {

bool NetStartup() {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return false;
  return LOBYTE(data.wVersion) == 1 && HIBYTE(data.wVersion) == 1;
}

bool PortClosedToThisUser(int) { return false; }

Socket ListenLoopback(std::uint16_t port, int backlog, int* system_error) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) {
    if (system_error) *system_error = WSAGetLastError();
    return kNoSocket;
  }
  // Another process must not take the port from under us.
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, backlog) != 0) {
    if (system_error) *system_error = WSAGetLastError();
    closesocket(s);
    return kNoSocket;
  }
  return static_cast<Socket>(s);
}

std::uint16_t BoundPort(Socket socket) {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

Socket ConnectLoopback(std::uint16_t port) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    return kNoSocket;
  }
  return static_cast<Socket>(s);
}

Socket Accept(Socket listener, int* system_error) {
  if (listener == kNoSocket) {
    if (system_error) *system_error = WSAENOTSOCK;
    return kNoSocket;
  }
  SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    if (system_error) *system_error = WSAGetLastError();
    return kNoSocket;
  }
  // Replies are small and must not wait behind a camera frame still awaiting its ACK.
  BOOL yes = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
  return static_cast<Socket>(s);
}

AcceptFailure ClassifyAcceptFailure(int system_error) {
  switch (system_error) {
    case WSAEMFILE:
    case WSAENOBUFS:
      return AcceptFailure::OutOfHandles;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAEWOULDBLOCK:
    case WSAEINTR:
      return AcceptFailure::PeerGone;
    default:
      return AcceptFailure::Other;
  }
}

// Windows has no per-process limit of socket handles the process could raise.
std::size_t RaiseOpenHandleLimit() { return 0; }

static_assert(kMaxWaitSockets <= FD_SETSIZE);

int WaitReadable(const Socket* sockets, std::size_t count, unsigned char* readable, int timeout_ms) {
  if (count > kMaxWaitSockets) return -1;
  // select() of Windows Sockets 1.1 works with every version the service may be given.
  auto set = std::make_unique<fd_set>();
  FD_ZERO(set.get());
  for (std::size_t i = 0; i < count; ++i) FD_SET(static_cast<SOCKET>(sockets[i]), set.get());
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  // With nothing to watch, select fails at once; wait out the time instead.
  if (count == 0) {
    Sleep(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    return 0;
  }
  const int ready = select(0, set.get(), nullptr, nullptr, timeout_ms < 0 ? nullptr : &tv);
  if (ready == SOCKET_ERROR) return -1;
  // The set now holds the readable sockets; FD_ISSET would search it once per socket.
  std::vector<SOCKET> ready_sockets(set->fd_array, set->fd_array + set->fd_count);
  std::sort(ready_sockets.begin(), ready_sockets.end());
  for (std::size_t i = 0; i < count; ++i) {
    readable[i] = std::binary_search(ready_sockets.begin(), ready_sockets.end(), static_cast<SOCKET>(sockets[i])) ? 1 : 0;
  }
  return ready;
}

int Receive(Socket socket, char* buffer, int capacity, int timeout_ms) {
  if (timeout_ms >= 0) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(socket), &readable);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    const int ready = select(0, &readable, nullptr, nullptr, &tv);
    if (ready == 0) return kReceiveTimeout;
    if (ready < 0) return kReceiveError;
  }
  const int n = recv(static_cast<SOCKET>(socket), buffer, capacity, 0);
  if (n > 0) return n;
  return n == 0 ? kReceiveClosed : kReceiveError;
}

bool SendAll(Socket socket, const char* data, std::size_t length) {
  while (length > 0) {
    const int chunk = length > 0x40000000 ? 0x40000000 : static_cast<int>(length);
    const int n = send(static_cast<SOCKET>(socket), data, chunk, 0);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SendAll(Socket socket, const char* head, std::size_t head_length, const char* body, std::size_t body_length) {
  // Frames stay far below 4 GiB (messages are limited long before), so each part fits a WSABUF.
  if (head_length > 0x40000000 || body_length > 0x40000000) {
    return SendAll(socket, head, head_length) && SendAll(socket, body, body_length);
  }
  WSABUF parts[2] = {{static_cast<ULONG>(head_length), const_cast<char*>(head)},
                     {static_cast<ULONG>(body_length), const_cast<char*>(body)}};
  WSABUF* next = parts;
  DWORD count = 2;
  while (count > 0) {
    if (next->len == 0) {
      ++next;
      --count;
      continue;
    }
    DWORD sent = 0;
    if (WSASend(static_cast<SOCKET>(socket), next, count, &sent, 0, nullptr, nullptr) != 0 || sent == 0) return false;
    // Step over what went out: whole parts first, then into the part the send stopped in.
    while (count > 0 && sent >= next->len) {
      sent -= next->len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->buf += sent;
      next->len -= sent;
    }
  }
  return true;
}

void SetSendTimeout(Socket socket, int timeout_ms) {
  DWORD value = static_cast<DWORD>(timeout_ms);
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
}

void Shutdown(Socket socket) { shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

void Close(Socket socket) { closesocket(static_cast<SOCKET>(socket)); }

}  // namespace vantrel::platform
