#pragma once
// The opening handshake of a WebSocket connection.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/http_head.h"

namespace vantrel::transport {

inline constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
inline constexpr std::string_view kForbiddenResponse =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// The answer to a request for another version of the protocol: the one version spoken (RFC 6455 4.4).
inline constexpr std::string_view kUpgradeRequiredResponse =
    "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The most bytes an opening request may have, its blank line included.
inline constexpr std::size_t kMaxOpeningRequestBytes = 16 * 1024;

// The length of the opening request at the start of `bytes`, up to and including its blank line:
// 0 while the blank line has not come, SIZE_MAX once it cannot come within `max_bytes`.
std::size_t OpeningRequestLength(std::string_view bytes, std::size_t max_bytes);

inline constexpr std::string_view kBadRequestResponse =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// The answer to a program of no role when every place for one is taken.
inline constexpr std::string_view kUnavailableResponse =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Whether an opening request asks to become a WebSocket: an "Upgrade" header naming "websocket"
// (without regard to case, among other protocols or alone). Other requests are plain HTTP.
bool AsksForWebSocket(const RequestHead& head);

// What an opening request that asks for a WebSocket is answered, by the checks of RFC 6455 4.2.1.
struct UpgradeVerdict {
  int status = 101;   // 101, or the refusal: 400, 403 (a Host not of this computer) or 426 (a version not 13)
  std::string cause;  // a refusal's cause, for the log
};
UpgradeVerdict CheckUpgrade(const RequestHead& head);

// The origin header of a page: "Origin", or, without it, the obsolete "Sec-WebSocket-Origin" that
// older browsers sent in its place; nullopt without either (a program, not a page).
std::optional<std::string> PageOriginHeader(const RequestHead& head);

// The "101 Switching Protocols" response for a client key.
std::string BuildHandshakeResponse(std::string_view key);

struct Roles {
  bool pc = false;
  bool sign = false;
};
// "/pc" and "/sign" anywhere in the request target, case-sensitively.
Roles RolesOf(std::string_view target);

}  // namespace vantrel::transport
