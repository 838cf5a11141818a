#pragma once
// The clients whose connections are open, in the order they came. Each keeps a thread, so their
// number is bounded; at the bound the newest page wins and the oldest client that plays no current
// role makes room for it.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include "transport/accept_loop.h"
#include "transport/client.h"
#include "transport/registry.h"

namespace vantrel::transport {

class OpenClients {
 public:
  // `registry` tells the current "/pc" and "/sign" clients; it outlives this list.
  OpenClients(const ClientRegistry& registry, std::size_t limit) : registry_(registry), limit_(limit) {}

  // Enters a client that has just connected. When `limit` clients are open already, the oldest one
  // still open that is neither the current "/pc" nor the current "/sign" client is closed with 1008
  // (logged). Returns the client's place, to be held by its thread; null when no room can be made
  // and the client has no role: a "/pc" or "/sign" page is never refused for want of room. The
  // places must go before this list does.
  ConnectionSlot Admit(const ClientRef& client, bool has_role);

  // Closes every open client with `status` (their threads then end).
  void CloseAll(std::uint16_t status);

 private:
  class Place;
  // The oldest open client that plays no current role; null when none.
  ClientRef FindOldestWithoutRole();

  const ClientRegistry& registry_;
  const std::size_t limit_;
  std::mutex lock_;  // guards clients_
  std::list<std::weak_ptr<Client>> clients_;  // oldest first
};

}  // namespace vantrel::transport
