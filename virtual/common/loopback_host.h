#pragma once
// A listening TCP socket on 127.0.0.1 and the few calls a control port makes on it.
#include <cstdint>
#include <string_view>

namespace virtual_common {

using LoopbackSocket = std::intptr_t;
inline constexpr LoopbackSocket kNoSocket = -1;

// A socket listening on 127.0.0.1:port; kNoSocket when the port cannot be had.
LoopbackSocket ListenLoopback(int port);
// The next connection (without Nagle's delay, so short answers go out at once), or kNoSocket.
LoopbackSocket AcceptOne(LoopbackSocket listener);
// Bytes received (> 0), or 0 or less when the connection closed or failed.
int ReceiveSome(LoopbackSocket socket, char* buffer, int capacity);
// Sends all of `text`; false when the connection failed.
bool SendText(LoopbackSocket socket, std::string_view text);
void CloseSocket(LoopbackSocket socket);

}  // namespace virtual_common
