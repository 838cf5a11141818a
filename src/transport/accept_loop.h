#pragma once
// The accepting threads of both listeners.
#include <functional>
#include <memory>

#include "platform/net.h"

namespace vantrel::transport {

// Held by every thread that serves one connection; the connection's place is free again when the
// last copy goes.
using ConnectionSlot = std::shared_ptr<void>;

struct AcceptLimits {
  int first_steps_at_once;  // connections in `serve` at one time
  int connections_at_once;  // connections whose slot is still held (a served connection keeps it)
};

// Accepts connections forever and runs `serve` for each on a short-lived thread of its own, so a
// silent peer holds up nobody. A connection beyond either limit, or one no thread can be started
// for, is closed at once. `serve` may hand its slot to a longer-lived thread of that connection.
// A failing accept (for example on a port another program holds) waits a little longer each time,
// up to a few seconds, so the thread never spins.
[[noreturn]] void AcceptForever(platform::Socket listener, AcceptLimits limits,
                                void (*serve)(platform::Socket, ConnectionSlot));

// Starts `run` on a detached thread; false, with nothing started, when the system has no thread
// to give (too many threads or too little address space) — the caller drops that connection.
bool StartDetached(std::function<void()> run);

}  // namespace vantrel::transport
