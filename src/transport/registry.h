#pragma once
// Who is connected in which role: PcSocket and SignSocket (the most recent client of each role,
// where every sender sends) and ConnectionTable (the clients that the disconnect clean-up closes).
#include <cstdint>
#include <string>
#include <vector>

#include "transport/client.h"

namespace vantrel::transport {

void SetPcClient(const ClientRef& client);
void SetSignClient(const ClientRef& client);
ClientRef PcClient();
ClientRef SignClient();

// Files a client under "pc" or "sign"; a client filed there before is replaced (not closed).
// Filings are numbered from 1, in order; returns this one's number.
std::uint64_t FileClient(const std::string& role, const ClientRef& client);

// The number of the latest filing; 0 before the first.
std::uint64_t LatestFiling();

struct FiledClients {
  std::vector<ClientRef> clients;  // "pc" before "sign"
  bool later_stayed = false;       // a client filed after the given filing stayed in the table
};
// Takes out of the table the clients filed up to filing `upto` and hands them back; clients filed
// later stay filed.
FiledClients TakeFiledClients(std::uint64_t upto);

}  // namespace vantrel::transport
