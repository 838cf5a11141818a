#include "transport/registry.h"

#include <map>
#include <mutex>

#include "transport/outbound.h"

namespace vantrel::transport {
namespace {

struct Roles {
  std::mutex lock;
  ClientRef pc;
  ClientRef sign;
};

Roles& CurrentRoles() {
  static Roles roles;
  return roles;
}

struct Filed {
  ClientRef client;
  std::uint64_t filing = 0;
};

struct ConnectionTable {
  std::mutex lock;
  std::map<std::string, Filed> clients;  // "pc" sorts before "sign"
  std::uint64_t filings = 0;
};

ConnectionTable& Table() {
  static ConnectionTable table;
  return table;
}

}  // namespace

void SetPcClient(const ClientRef& client) {
  std::lock_guard guard(CurrentRoles().lock);
  CurrentRoles().pc = client;
}

void SetSignClient(const ClientRef& client) {
  std::lock_guard guard(CurrentRoles().lock);
  CurrentRoles().sign = client;
}

ClientRef PcClient() {
  std::lock_guard guard(CurrentRoles().lock);
  return CurrentRoles().pc;
}

ClientRef SignClient() {
  std::lock_guard guard(CurrentRoles().lock);
  return CurrentRoles().sign;
}

std::uint64_t FileClient(const std::string& role, const ClientRef& client) {
  std::lock_guard guard(Table().lock);
  Table().clients[role] = {client, ++Table().filings};
  return Table().filings;
}

std::uint64_t LatestFiling() {
  std::lock_guard guard(Table().lock);
  return Table().filings;
}

FiledClients TakeFiledClients(std::uint64_t upto) {
  FiledClients taken;
  std::lock_guard guard(Table().lock);
  auto& clients = Table().clients;
  for (auto it = clients.begin(); it != clients.end();) {
    if (it->second.filing > upto) {
      taken.later_stayed = true;
      ++it;
      continue;
    }
    taken.clients.push_back(std::move(it->second.client));
    it = clients.erase(it);
  }
  return taken;
}

void SendToPc(std::string_view text) {
  if (ClientRef client = PcClient()) client->SendText(text);
}

void SendToSign(std::string_view text) {
  if (ClientRef client = SignClient()) client->SendText(text);
}

}  // namespace vantrel::transport
