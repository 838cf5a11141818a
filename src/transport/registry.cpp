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

struct ConnectionTable {
  std::mutex lock;
  std::map<std::string, ClientRef> clients;  // "pc" sorts before "sign"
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

void FileClient(const std::string& role, const ClientRef& client) {
  std::lock_guard guard(Table().lock);
  Table().clients[role] = client;
}

std::vector<ClientRef> TakeFiledClients() {
  std::map<std::string, ClientRef> taken;
  {
    std::lock_guard guard(Table().lock);
    taken.swap(Table().clients);
  }
  std::vector<ClientRef> clients;
  for (auto& [role, client] : taken) clients.push_back(std::move(client));
  return clients;
}

void SendToPc(std::string_view text) {
  if (ClientRef client = PcClient()) client->SendText(text);
}

void SendToSign(std::string_view text) {
  if (ClientRef client = SignClient()) client->SendText(text);
}

}  // namespace vantrel::transport
