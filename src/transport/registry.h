#pragma once
// Who is connected in which role: PcSocket and SignSocket (the most recent client of each role,
// where every sender sends) and ConnectionTable (the clients that a page's goodbye closes).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "transport/client.h"

namespace vantrel::transport {

struct FiledClients {
  std::vector<ClientRef> clients;  // "pc" before "sign"
  bool later_stayed = false;       // a client filed after the given filing stayed in the table
};

class ClientRegistry {
 public:
  void SetPcClient(const ClientRef& client);
  void SetSignClient(const ClientRef& client);
  ClientRef PcClient() const;
  ClientRef SignClient() const;

  // Files a client under "pc" or "sign"; a client filed there before is replaced (not closed).
  // Filings are numbered from 1, in order; returns this one's number.
  std::uint64_t FileClient(const std::string& role, const ClientRef& client);

  // The number of the latest filing; 0 before the first.
  std::uint64_t LatestFiling() const;

  // Takes out of the table the clients filed up to filing `upto` and hands them back; clients filed
  // later stay filed.
  FiledClients TakeFiledClients(std::uint64_t upto);

  // A page's goodbye: closes the page on the pad's screen and the pad (`close_page_and_pad`), then
  // every client filed up to filing `filed_upto` (see LatestFiling). When a client filed later is
  // there, the page and pad are its own and stay. One clean-up at a time.
  void DisconnectCleanup(std::uint64_t filed_upto, const std::function<void()>& close_page_and_pad);

  // Sends a text to the current client of the role; a no-op when there is none or it has gone.
  void SendToPc(std::string_view text) const;
  void SendToSign(std::string_view text) const;

 private:
  struct Filed {
    ClientRef client;
    std::uint64_t filing = 0;
  };

  mutable std::mutex roles_lock_;  // guards pc_ and sign_
  ClientRef pc_;
  ClientRef sign_;

  mutable std::mutex table_lock_;  // guards table_ and filings_
  std::map<std::string, Filed> table_;  // "pc" sorts before "sign"
  std::uint64_t filings_ = 0;

  std::mutex cleanup_lock_;  // one disconnect clean-up at a time
};

}  // namespace vantrel::transport
