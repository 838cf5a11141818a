#pragma once
// The WebSocket listener on 127.0.0.1:12001: handshake, roles and the accepting thread.
#include "transport/page_hooks.h"

namespace vantrel::transport {

// Opens the listening socket and keeps what the service does with its pages; false when it cannot
// listen. Start-up does not look at the result.
bool OpenWebSocketListener(PageHooks hooks);

// The accepting thread's procedure; never returns.
void WebSocketAcceptThread();

}  // namespace vantrel::transport
