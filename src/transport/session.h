#pragma once
// A client's receiving thread and the clean-up when a page says goodbye.
#include <cstdint>
#include <functional>
#include <string>

#include "transport/client.h"
#include "transport/page_hooks.h"

namespace vantrel::transport {

// The largest message a page may send; a larger one is refused with close code 1009.
inline constexpr std::size_t kMaxMessageBytes = 256 * 1024;

// Reads the client's frames and hands each message to `hooks.message`, one after another, until the
// connection ends; once the page has left, the messages it had queued are dropped, not run.
// `filing` is the client's own filing (see FileClient); `early_bytes` are frame bytes that arrived
// with the opening request. For a "/pc" client (`pc`) `hooks.pc_connected` runs first, before any
// of the page's messages. `hooks` outlive every client.
void ClientReceiveThread(ClientRef client, std::uint64_t filing, std::string early_bytes, bool pc,
                         const PageHooks& hooks);

// Reads and discards what a client without a role sends, answering only its close frame, so that
// its socket is released when it goes.
void IdleClientThread(ClientRef client);

// Closes the page on the pad's screen and the pad (`close_page_and_pad`), then every client filed
// up to filing `filed_upto` (see LatestFiling). When a client filed later is there, the page and
// pad are its own and stay. One clean-up at a time.
void DisconnectCleanup(std::uint64_t filed_upto, const std::function<void()>& close_page_and_pad);

}  // namespace vantrel::transport
