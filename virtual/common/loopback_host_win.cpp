/*
 * Wraps the Winsock calls for a TCP server bound to the loopback address. ListenLoopback has to
 * succeed first, as it also starts Winsock, which the other functions rely on. Its socket goes to
 * AcceptOne, whose result serves ReceiveSome and SendText until CloseSocket.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "loopback_host.h"

namespace virtual_common {

LoopbackSocket ListenLoopback(int port) {
  // Once per process; Winsock stays started for the control port's whole life.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  // The static keeps the first result, so a failed start is not tried again and later calls return
  // kNoSocket too.
  if (!started) return kNoSocket;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // SOCKET is unsigned, so failure is tested against INVALID_SOCKET before the cast to the signed
  // type.
  if (s == INVALID_SOCKET) return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 4) != 0) {
    closesocket(s);
    return kNoSocket;
  }
  return static_cast<LoopbackSocket>(s);
}

LoopbackSocket AcceptOne(LoopbackSocket listener) {
  const SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  const BOOL yes = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
  return static_cast<LoopbackSocket>(s);
}

int ReceiveSome(LoopbackSocket socket, char* buffer, int capacity) {
  return recv(static_cast<SOCKET>(socket), buffer, capacity, 0);
}

bool SendText(LoopbackSocket socket, std::string_view text) {
  while (!text.empty()) {
    const int n = send(static_cast<SOCKET>(socket), text.data(), static_cast<int>(text.size()), 0);
    if (n <= 0) return false;
    // send may take fewer bytes than offered: if 4 of 10 go out, the next round offers the other
    // 6.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void CloseSocket(LoopbackSocket socket) { closesocket(static_cast<SOCKET>(socket)); }

}  // namespace virtual_common
