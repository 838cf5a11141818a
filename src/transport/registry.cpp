#include "transport/registry.h"

namespace vantrel::transport {

void ClientRegistry::SetPcClient(const ClientRef& client) {
  std::lock_guard guard(roles_lock_);
  pc_ = client;
}

void ClientRegistry::SetSignClient(const ClientRef& client) {
  std::lock_guard guard(roles_lock_);
  sign_ = client;
}

ClientRef ClientRegistry::PcClient() const {
  std::lock_guard guard(roles_lock_);
  return pc_;
}

ClientRef ClientRegistry::SignClient() const {
  std::lock_guard guard(roles_lock_);
  return sign_;
}

std::uint64_t ClientRegistry::FileClient(const std::string& role, const ClientRef& client) {
  std::lock_guard guard(table_lock_);
  table_[role] = {client, ++filings_};
  return filings_;
}

std::uint64_t ClientRegistry::LatestFiling() const {
  std::lock_guard guard(table_lock_);
  return filings_;
}

FiledClients ClientRegistry::TakeFiledClients(std::uint64_t upto) {
  FiledClients taken;
  std::lock_guard guard(table_lock_);
  for (auto it = table_.begin(); it != table_.end();) {
    if (it->second.filing > upto) {
      taken.later_stayed = true;
      ++it;
      continue;
    }
    taken.clients.push_back(std::move(it->second.client));
    it = table_.erase(it);
  }
  return taken;
}

void ClientRegistry::DisconnectCleanup(std::uint64_t filed_upto, const std::function<void()>& close_page_and_pad) {
  std::lock_guard guard(cleanup_lock_);
  // The clients filed while the page was still there are the ones to close. A page that came
  // later (perhaps while a command of the leaving page still ran) is a new session: it stays,
  // and so do the page on the pad's screen and the pad, which are now its own.
  const FiledClients goodbye = TakeFiledClients(filed_upto);
  if (!goodbye.later_stayed && close_page_and_pad) close_page_and_pad();
  for (const ClientRef& client : goodbye.clients) client->Close();
}

void ClientRegistry::SendToPc(std::string_view text) const {
  if (ClientRef client = PcClient()) client->SendText(text);
}

void ClientRegistry::SendToSign(std::string_view text) const {
  if (ClientRef client = SignClient()) client->SendText(text);
}

}  // namespace vantrel::transport
