#pragma once
// Two connected ends of one loopback TCP connection, for measuring sends without a page.
#include "platform/net.h"

namespace vantrel::platform {

struct LoopbackPair {
  Socket accepted = kNoSocket;   // the end a service would send on
  Socket connected = kNoSocket;  // the end a page would read
};

// A connection to a listener on an ephemeral loopback port, which is closed again. Both ends are
// kNoSocket on failure. Needs NetStartup first.
LoopbackPair ConnectLoopbackPair();

}  // namespace vantrel::platform
