#pragma once
// What the virtual reader needs of the system it runs on: its host's folder, the ANSI code page
// and a listening loopback TCP socket for its control port.
#include <cstdint>
#include <string>
#include <string_view>

namespace termb_virtual {

// zp.jpg in the folder of the running executable, where the real reader writes the photo.
std::string PhotoPath();

// UTF-8 to the system's ANSI code page (the locale's code set outside Windows).
std::string Utf8ToAnsi(std::string_view utf8);

using ControlSocket = std::intptr_t;
inline constexpr ControlSocket kNoControlSocket = -1;

// A socket listening on 127.0.0.1:port; kNoControlSocket when the port cannot be had.
ControlSocket ListenLoopback(int port);
ControlSocket AcceptOne(ControlSocket listener);
bool SendText(ControlSocket socket, std::string_view text);
// Bytes received (> 0), or 0 or less when the connection closed or failed.
int ReceiveSome(ControlSocket socket, char* buffer, int capacity);
void CloseControlSocket(ControlSocket socket);

}  // namespace termb_virtual
