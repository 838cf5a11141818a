#pragma once
// Who is connected in which role: PcSocket and SignSocket (the most recent client of each role,
// where every sender sends) and ConnectionTable (the clients that the disconnect clean-up closes).
#include <string>
#include <vector>

#include "transport/client.h"

namespace vantrel::transport {

void SetPcClient(const ClientRef& client);
void SetSignClient(const ClientRef& client);
ClientRef PcClient();
ClientRef SignClient();

// Files a client under "pc" or "sign"; a client filed there before is replaced (not closed).
void FileClient(const std::string& role, const ClientRef& client);

// Empties the table and hands back the clients that were filed, "pc" before "sign".
std::vector<ClientRef> TakeFiledClients();

}  // namespace vantrel::transport
