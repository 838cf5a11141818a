#include "channel.h"

#include <glib-unix.h>
#include <glib.h>

#include <memory>
#include <string>

#include "desktop/shared/desktop_channel_posix.h"
#include "desktop/shared/desktop_line.h"

namespace vantrel::desktop {
namespace {

struct Channel {
  std::unique_ptr<ChannelEnd> end;  // none once the channel has ended
  ChannelLineReader reader;
  LineHandler on_line;
  std::function<void()> on_end;
};

Channel g_channel;

void EndChannel() {
  g_channel.end.reset();
  g_channel.on_end();
}

gboolean OnReadable(gint, GIOCondition, gpointer) {
  if (!g_channel.end) return G_SOURCE_REMOVE;
  char buffer[4096];
  const std::size_t n = g_channel.end->Receive(buffer, sizeof buffer);
  if (n == 0) {
    EndChannel();
    return G_SOURCE_REMOVE;
  }
  g_channel.reader.Take(
      std::string_view(buffer, n), [](std::string_view line) { g_channel.on_line(SplitLine(line)); },
      [](std::size_t bytes) {
        SendToService({"log", "the desktop companion skipped a line of " + std::to_string(bytes) +
                                  " bytes from the service, longer than its channel carries"});
      });
  return G_SOURCE_CONTINUE;
}

}  // namespace

void WatchChannel(int fd, LineHandler on_line, std::function<void()> on_end) {
  g_channel.end = std::make_unique<ChannelEnd>(fd);
  g_channel.on_line = std::move(on_line);
  g_channel.on_end = std::move(on_end);
  g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &OnReadable, nullptr);
}

void SendToService(const std::vector<std::string>& fields) {
  // A line that cannot go whole is dropped; a service that stopped reading shuts the channel down,
  // and its end, read on the main loop, ends the companion.
  if (g_channel.end) g_channel.end->Send(fields);
}

}  // namespace vantrel::desktop
