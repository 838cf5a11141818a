#pragma once
// Plain HTTP on the WebSocket port. A browser that opens http://127.0.0.1:12001/ gets the web
// developer's kit built into the executable: the demo page, the JavaScript client and its types,
// and a sample page for the pad's screen. Every answer closes the connection.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/http_head.h"

namespace vantrel::webkit {

// Given a page's Origin header, the origin that may read the service's version document (named in
// Access-Control-Allow-Origin), or nullopt. Start-up hands in the admission's rules, short of the
// question to the user, so that the pages the service would let in can tell which version runs.
using VersionReader = std::function<std::optional<std::string>(const std::string& origin_header)>;

// The whole response (status line, headers and, except for HEAD, the body) to a request whose head
// has been read up to its blank line: 200 for GET or HEAD of a file of the kit, 404 for other
// paths, 405 for other methods, the service's version document at /version.json (readable by
// other sites' pages only where `version_reader` names their origin), 400 for a head that is not
// one of HTTP/1.x, and 403, as for WebSocket, when the Host header does not name this computer's
// loopback.
std::string AnswerHttpRequest(const RequestHead& request, const VersionReader& version_reader = {});

}  // namespace vantrel::webkit
