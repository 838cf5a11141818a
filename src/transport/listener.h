#pragma once
// The WebSocket listener on 127.0.0.1:12001: handshake, roles and the accepting thread.

namespace vantrel::transport {

// Opens the listening socket; false when it cannot listen. Start-up does not look at the result.
bool OpenWebSocketListener();

// The accepting thread's procedure; never returns.
void WebSocketAcceptThread();

}  // namespace vantrel::transport
