#pragma once
// The companion's end of the socket pair to the service: lines in (read on the GTK main loop),
// lines out. The service's lines are its commands; when the service's end closes, the companion
// has nothing left to do and ends.
#include <functional>
#include <string>
#include <vector>

namespace vantrel::desktop {

using LineHandler = std::function<void(const std::vector<std::string>& fields)>;

// Watches `fd` on the default main loop; `on_line` gets each line's fields, `on_end` runs once at
// the end of the stream.
void WatchChannel(int fd, LineHandler on_line, std::function<void()> on_end);

// Sends one line of fields to the service, whole or not at all (nothing once the channel has ended).
void SendToService(const std::vector<std::string>& fields);

}  // namespace vantrel::desktop
