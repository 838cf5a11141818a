#pragma once
// A client's receiving thread and the clean-up when a page says goodbye.
#include <cstdint>
#include <functional>
#include <string>

#include "transport/client.h"
#include "transport/page_hooks.h"
#include "transport/registry.h"

namespace vantrel::transport {

// The largest message a page may send; a larger one is refused with close code 1009.
inline constexpr std::size_t kMaxMessageBytes = 256 * 1024;

// Reads the client's frames and hands each message to `hooks.message`, one after another, until the
// connection ends; once the page has left, the messages it had queued are dropped, not run.
// `filing` is the client's own filing in `registry` (see FileClient); `early_bytes` are frame bytes
// that arrived with the opening request. For a "/pc" client (`pc`) `hooks.pc_connected` runs first,
// before any of the page's messages. A goodbye runs the registry's clean-up. `hooks` and
// `registry` outlive the thread.
void ClientReceiveThread(ClientRef client, std::uint64_t filing, std::string early_bytes, bool pc,
                         const PageHooks& hooks, ClientRegistry& registry);

// Reads and discards what a client without a role sends, answering only its close frame, so that
// its socket is released when it goes.
void IdleClientThread(ClientRef client);

}  // namespace vantrel::transport
