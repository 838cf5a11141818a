// Linux: the channel is one end of a socket pair, its descriptor number in the variable.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/guardian_channel.h"
#include "platform/service_control.h"

namespace vantrel::platform::guardian_channel_detail {
namespace {

int g_socket = -1;

}  // namespace

bool Take() {
  const char* value = std::getenv(service_control::kChannelVariable);
  if (!value) return false;
  char* end = nullptr;
  const long number = std::strtol(value, &end, 10);
  unsetenv(service_control::kChannelVariable);
  if (end == value || *end != '\0' || number < 3 || number > 65535) return false;
  const int fd = static_cast<int>(number);
  int type = 0;
  socklen_t length = sizeof type;
  // Only a socket the guardian handed over, never a descriptor that happens to have that number.
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  g_socket = fd;
  return true;
}

std::size_t ReadSome(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = recv(g_socket, buffer, size, 0);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && errno == EINTR) continue;
    return 0;
  }
}

bool WriteAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = send(g_socket, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace vantrel::platform::guardian_channel_detail
