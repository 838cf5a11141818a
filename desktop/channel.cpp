#include "channel.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/desktop_line.h"

namespace vantrel::desktop {
namespace {

constexpr size_t kLongestLine = 64 * 1024;

struct Channel {
  int fd = -1;
  std::string pending;
  LineHandler on_line;
  std::function<void()> on_end;
};

Channel g_channel;

gboolean OnReadable(gint fd, GIOCondition, gpointer) {
  char buffer[4096];
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n <= 0) {
    g_channel.fd = -1;
    close(fd);
    g_channel.on_end();
    return G_SOURCE_REMOVE;
  }
  g_channel.pending.append(buffer, static_cast<size_t>(n));
  size_t end;
  while ((end = g_channel.pending.find('\n')) != std::string::npos) {
    const std::string line = g_channel.pending.substr(0, end);
    g_channel.pending.erase(0, end + 1);
    g_channel.on_line(platform::SplitLine(line));
  }
  if (g_channel.pending.size() > kLongestLine) g_channel.pending.clear();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void WatchChannel(int fd, LineHandler on_line, std::function<void()> on_end) {
  g_channel.fd = fd;
  g_channel.on_line = std::move(on_line);
  g_channel.on_end = std::move(on_end);
  g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &OnReadable, nullptr);
}

void SendToService(const std::vector<std::string>& fields) {
  if (g_channel.fd < 0) return;
  const std::string line = platform::JoinLine(fields);
  size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = send(g_channel.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the service has gone; the read side ends the companion
    sent += static_cast<size_t>(n);
  }
}

}  // namespace vantrel::desktop
