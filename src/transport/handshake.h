#pragma once
// The opening handshake of a WebSocket connection.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::transport {

inline constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
inline constexpr std::string_view kForbiddenResponse =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The most bytes an opening request may have, its blank line included.
inline constexpr std::size_t kMaxOpeningRequestBytes = 16 * 1024;

// The length of the opening request at the start of `bytes`, up to and including its blank line:
// 0 while the blank line has not come, SIZE_MAX once it cannot come within `max_bytes`.
std::size_t OpeningRequestLength(std::string_view bytes, std::size_t max_bytes);

// The value of a header (name compared without regard to case), trimmed; nullopt when absent.
std::optional<std::string> HeaderValue(std::string_view request, std::string_view name);

// The request target (path and query) of the request line.
std::string RequestTarget(std::string_view request);

// Whether the Host header names this computer's loopback: 127.0.0.1, localhost or [::1], with or
// without a port. Pages of other hosts (DNS rebinding) are refused with it.
bool HostIsLoopback(std::string_view request);

// The "101 Switching Protocols" response for a client key.
std::string BuildHandshakeResponse(std::string_view key);

struct Roles {
  bool pc = false;
  bool sign = false;
};
// "/pc" and "/sign" anywhere in the request target, case-sensitively.
Roles RolesOf(std::string_view target);

}  // namespace vantrel::transport
