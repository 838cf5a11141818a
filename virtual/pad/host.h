#pragma once
// What the virtual pad needs of the system it runs on: staying loaded, files, and a loopback
// listening socket for its control port.
#include <cstdint>
#include <string>
#include <string_view>

namespace pad_virtual {

// Keeps this library in memory for the rest of the process, so that its threads never outlive
// its code when the service releases it.
void PinThisLibrary();

// Writes bytes to a file (the ANSI path the service gave); false when it cannot be written.
bool WriteFileBytes(const std::string& path, std::string_view bytes);

using HostSocket = std::intptr_t;
inline constexpr HostSocket kNoSocket = -1;

HostSocket ListenLoopback(int port);
HostSocket AcceptOne(HostSocket listener);
// Bytes received (> 0), or 0 or less when the connection closed or failed.
int ReceiveSome(HostSocket socket, char* buffer, int capacity);
bool SendText(HostSocket socket, std::string_view text);
void CloseSocket(HostSocket socket);

}  // namespace pad_virtual
