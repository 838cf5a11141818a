#pragma once
// Two connected ends of one loopback TCP connection: a byte sent on one end wakes a thread that
// waits on the other (the accepting thread), and sends are measured without a page.
#include "platform/net.h"

namespace vantrel::platform {

struct LoopbackPair {
  OwnedSocket accepted;   // the end a service would send on
  OwnedSocket connected;  // the end a page would read
};

// A connection to a listener on an ephemeral loopback port, which is closed again. Both ends are
// empty on failure. Needs NetStartup first.
LoopbackPair ConnectLoopbackPair();

}  // namespace vantrel::platform
