#pragma once
// Plain HTTP on the WebSocket port. A browser that opens http://127.0.0.1:12001/ gets the web
// developer's kit built into the executable: the demo page, the JavaScript client and its types,
// and a sample page for the pad's screen. Every answer closes the connection.
#include <string>
#include <string_view>

#include "platform/net.h"

namespace vantrel::transport {

// Whether an opening request asks to become a WebSocket: an "Upgrade" header naming "websocket"
// (without regard to case, among other protocols or alone).
bool AsksForWebSocket(std::string_view request);

// The whole response (status line, headers and, except for HEAD, the body) to a request whose head
// has been read up to its blank line: 200 for GET or HEAD of a file of the kit, 404 for other
// paths, 405 for other methods, the service's version document at /version.json (with CORS for
// the pages the admission rules let in without asking), 400 for a request line that is not
// HTTP/1.x, and 403, as for WebSocket, when the Host header does not name this computer's loopback.
std::string AnswerHttpRequest(std::string_view request);

// Sends the answer to the request and ends the connection's sending side; the caller closes it.
void ServeHttpRequest(platform::Socket socket, std::string_view request);

}  // namespace vantrel::transport
