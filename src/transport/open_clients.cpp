#include "transport/open_clients.h"

#include <string>
#include <vector>

#include "common/log.h"

namespace vantrel::transport {

// A client's place in the list; it goes when the last thread holding it lets it go.
class OpenClients::Place {
 public:
  Place(OpenClients& list, std::list<std::weak_ptr<Client>>::iterator entry) : list_(list), entry_(entry) {}
  ~Place() {
    std::lock_guard guard(list_.lock_);
    list_.clients_.erase(entry_);
  }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

 private:
  OpenClients& list_;
  const std::list<std::weak_ptr<Client>>::iterator entry_;
};

ClientRef OpenClients::FindOldestWithoutRole() {
  const ClientRef pc = registry_.PcClient();
  const ClientRef sign = registry_.SignClient();
  std::lock_guard guard(lock_);
  for (const std::weak_ptr<Client>& entry : clients_) {
    ClientRef client = entry.lock();
    // A client closed already is on its way out: its place comes back when its thread ends.
    if (!client || client->closed() || client == pc || client == sign) continue;
    return client;
  }
  return nullptr;
}

ConnectionSlot OpenClients::Admit(const ClientRef& client, bool has_role) {
  bool full;
  {
    std::lock_guard guard(lock_);
    full = clients_.size() >= limit_;
  }
  if (full) {
    if (ClientRef oldest = FindOldestWithoutRole()) {
      WriteRepeatedLog("error: ", std::to_string(limit_) + " connections open: the oldest without a role is closed (1008)");
      oldest->Close(kClosePolicyViolation);
    } else if (!has_role) {
      return nullptr;
    }
  }
  std::lock_guard guard(lock_);
  return std::make_shared<Place>(*this, clients_.insert(clients_.end(), client));
}

void OpenClients::CloseAll(std::uint16_t status) {
  std::vector<ClientRef> open;
  {
    std::lock_guard guard(lock_);
    for (const std::weak_ptr<Client>& entry : clients_) {
      if (ClientRef client = entry.lock()) open.push_back(std::move(client));
    }
  }
  for (const ClientRef& client : open) client->Close(status);  // not under the lock: a close may wait
}

}  // namespace vantrel::transport
