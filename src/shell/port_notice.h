#pragma once
// The tray icon's tip while a port the service needs is taken: one line per port it waits for.
#include <cstdint>
#include <string_view>

namespace vantrel {

// Notes what port `port` waits for ("port 12001 is taken by nc"), or with an empty text that it
// is open, and shows the ports still waited for in the tray icon's tip. Any thread.
void ShowPortNotice(std::uint16_t port, std::string_view text);

}  // namespace vantrel
