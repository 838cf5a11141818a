#pragma once
// The accepting threads of both listeners.
#include "platform/net.h"

namespace vantrel::transport {

// Accepts connections forever and serves each on a short-lived thread of its own, so a silent peer
// holds up nobody. At most `max_at_once` are served at a time; a connection beyond that is closed at
// once. A failing accept (for example on a port another program holds) waits a little longer each
// time, up to a few seconds, so the thread never spins.
[[noreturn]] void AcceptForever(platform::Socket listener, int max_at_once, void (*serve)(platform::Socket));

}  // namespace vantrel::transport
