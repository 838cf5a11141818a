#pragma once
// The head of an HTTP/1.x request (request line and headers, up to the blank line), as the
// WebSocket handshake and the web kit's answers both read it.
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The value of a header (name compared without regard to case), trimmed; nullopt when absent.
std::optional<std::string> HeaderValue(std::string_view request, std::string_view name);

struct RequestLine {
  std::string_view method;
  std::string_view target;
};
// The request line of a plain HTTP request: "METHOD /target HTTP/1.x", single blanks between, the
// method in capitals; nullopt for anything else.
std::optional<RequestLine> ParseRequestLine(std::string_view request);

// The request target (path and query) of the request line, however the line is formed: the
// handshake takes the roles from it.
std::string RequestTarget(std::string_view request);

// Whether the Host header names this computer's loopback: 127.0.0.1, localhost or [::1], with or
// without a port. Pages of other hosts (DNS rebinding) are refused with it.
bool HostIsLoopback(std::string_view request);

}  // namespace vantrel
