#pragma once
// The clients whose connections are open, in the order they came. Each keeps a thread, so their
// number is bounded; at the bound the newest page wins and the oldest client that plays no current
// role makes room for it.
#include <cstddef>

#include "transport/accept_loop.h"
#include "transport/client.h"

namespace vantrel::transport {

// Enters a client that has just connected. When `limit` clients are open already, the oldest one
// still open that is neither the current "/pc" nor the current "/sign" client is closed with 1008
// (logged). Returns the client's place, to be held by its thread; null when no room can be made
// and the client has no role: a "/pc" or "/sign" page is never refused for want of room.
ConnectionSlot AdmitClient(const ClientRef& client, bool has_role, std::size_t limit);

}  // namespace vantrel::transport
