#include "transport/open_clients.h"

#include <list>
#include <mutex>
#include <string>

#include "common/log.h"
#include "transport/registry.h"

namespace vantrel::transport {
namespace {

struct OpenClients {
  std::mutex lock;
  std::list<std::weak_ptr<Client>> clients;  // oldest first
};

OpenClients& Open() {
  static OpenClients open;
  return open;
}

// The oldest open client that plays no current role; null when none.
ClientRef FindOldestWithoutRole() {
  const ClientRef pc = PcClient();
  const ClientRef sign = SignClient();
  std::lock_guard guard(Open().lock);
  for (const std::weak_ptr<Client>& entry : Open().clients) {
    ClientRef client = entry.lock();
    // A client closed already is on its way out: its place comes back when its thread ends.
    if (!client || client->closed() || client == pc || client == sign) continue;
    return client;
  }
  return nullptr;
}

// A client's place in the list; it goes when the last thread holding it lets it go.
struct Place {
  explicit Place(std::list<std::weak_ptr<Client>>::iterator e) : entry(e) {}
  ~Place() {
    std::lock_guard guard(Open().lock);
    Open().clients.erase(entry);
  }
  std::list<std::weak_ptr<Client>>::iterator entry;
};

}  // namespace

ConnectionSlot AdmitClient(const ClientRef& client, bool has_role, std::size_t limit) {
  bool full;
  {
    std::lock_guard guard(Open().lock);
    full = Open().clients.size() >= limit;
  }
  if (full) {
    if (ClientRef oldest = FindOldestWithoutRole()) {
      WriteLog("error: ", std::to_string(limit) + " connections open: the oldest without a role is closed (1008)");
      oldest->Close(kClosePolicyViolation);
    } else if (!has_role) {
      return nullptr;
    }
  }
  std::lock_guard guard(Open().lock);
  auto& clients = Open().clients;
  return std::make_shared<Place>(clients.insert(clients.end(), client));
}

}  // namespace vantrel::transport
