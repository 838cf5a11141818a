#include <arpa/inet.h>
#include <langinfo.h>
#include <locale.h>
#include <iconv.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "host.h"

namespace termb_virtual {
namespace {

std::string LocaleCodeSet() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return "UTF-8";
  const char* code_set = nl_langinfo_l(CODESET, locale);
  // The C locale's ASCII stands for UTF-8, as in the service.
  const bool ascii = code_set == nullptr || *code_set == '\0' || std::strcmp(code_set, "ANSI_X3.4-1968") == 0;
  std::string name(ascii ? "UTF-8" : code_set);
  freelocale(locale);
  return name;
}

}  // namespace

std::string PhotoPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string folder = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string(".");
  const auto cut = folder.find_last_of('/');
  if (cut != std::string::npos) folder.resize(cut);
  return folder + "/zp.jpg";
}

std::string Utf8ToAnsi(std::string_view utf8) {
  const std::string code_set = LocaleCodeSet();
  iconv_t cd = iconv_open((code_set + "//TRANSLIT").c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  std::string out(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  iconv(cd, &in, &in_left, &dst, &dst_left);
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

ControlSocket ListenLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoControlSocket;
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return kNoControlSocket;
  }
  return fd;
}

ControlSocket AcceptOne(ControlSocket listener) {
  for (;;) {
    const int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      const int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      return fd;
    }
    if (errno != EINTR) return kNoControlSocket;
  }
}

bool SendText(ControlSocket socket, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = send(static_cast<int>(socket), text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int ReceiveSome(ControlSocket socket, char* buffer, int capacity) {
  for (;;) {
    const ssize_t n = recv(static_cast<int>(socket), buffer, static_cast<std::size_t>(capacity), 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<int>(n);
  }
}

void CloseControlSocket(ControlSocket socket) { close(static_cast<int>(socket)); }

}  // namespace termb_virtual
