#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <mutex>

#include "host.h"

namespace termb_virtual {
namespace {

std::wstring Widen(std::string_view utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

}  // namespace

std::string PhotoPath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  const auto cut = folder.find_last_of('\\');
  if (cut != std::string::npos) folder.resize(cut);
  return folder + "\\zp.jpg";
}

std::string Utf8ToAnsi(std::string_view utf8) {
  if (utf8.empty()) return {};
  const std::wstring wide = Widen(utf8);
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

ControlSocket ListenLoopback(int port) {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoControlSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 4) != 0) {
    closesocket(s);
    return kNoControlSocket;
  }
  return static_cast<ControlSocket>(s);
}

ControlSocket AcceptOne(ControlSocket listener) {
  const SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoControlSocket;
  const BOOL yes = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
  return static_cast<ControlSocket>(s);
}

bool SendText(ControlSocket socket, std::string_view text) {
  while (!text.empty()) {
    const int n = send(static_cast<SOCKET>(socket), text.data(), static_cast<int>(text.size()), 0);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int ReceiveSome(ControlSocket socket, char* buffer, int capacity) {
  return recv(static_cast<SOCKET>(socket), buffer, capacity, 0);
}

void CloseControlSocket(ControlSocket socket) { closesocket(static_cast<SOCKET>(socket)); }

}  // namespace termb_virtual
