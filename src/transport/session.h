#pragma once
// A client's receiving thread and the clean-up when a page says goodbye.
#include <string>

#include "transport/client.h"

namespace vantrel::transport {

// The largest message a page may send; a larger one is refused with close code 1009.
inline constexpr std::size_t kMaxMessageBytes = 256 * 1024;

// Reads the client's frames and runs each message's command, one after another, until the
// connection ends. `early_bytes` are frame bytes that arrived with the opening request.
void ClientReceiveThread(ClientRef client, std::string early_bytes);

// Reads and discards what a client without a role sends, answering only its close frame, so that
// its socket is released when it goes.
void IdleClientThread(ClientRef client);

// Closes the page on the pad's screen and the pad, then every client filed when it began.
// One clean-up at a time.
void DisconnectCleanup();

}  // namespace vantrel::transport
