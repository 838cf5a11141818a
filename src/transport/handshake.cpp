#include "transport/handshake.h"

#include <cstdint>

#include "common/base64.h"
#include "common/sha1.h"
#include "common/text.h"

namespace vantrel::transport {

std::size_t OpeningRequestLength(std::string_view bytes, std::size_t max_bytes) {
  constexpr std::string_view kBlankLine = "\r\n\r\n";
  const std::size_t end = bytes.substr(0, max_bytes).find(kBlankLine);
  if (end != std::string_view::npos) return end + kBlankLine.size();
  return bytes.size() >= max_bytes ? SIZE_MAX : 0;
}

bool AsksForWebSocket(std::string_view request) {
  const auto upgrade = HeaderValue(request, "Upgrade");
  if (!upgrade) return false;
  std::string_view rest = *upgrade;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (EqualsIgnoringCase(Trimmed(rest.substr(0, comma)), "websocket")) return true;
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return false;
}

bool AsksForVersion13(std::string_view request) {
  const auto version = HeaderValue(request, "Sec-WebSocket-Version");
  return version && *version == "13";
}

std::optional<std::string> PageOriginHeader(std::string_view request) {
  if (auto origin = HeaderValue(request, "Origin")) return origin;
  return HeaderValue(request, "Sec-WebSocket-Origin");
}

std::string BuildHandshakeResponse(std::string_view key) {
  std::string keyed(key);
  keyed += kWebSocketGuid;
  const auto digest = Sha1(keyed);
  const std::string accept = Base64Padded(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         accept + "\r\n\r\n";
}

Roles RolesOf(std::string_view target) {
  return {target.find("/pc") != std::string_view::npos, target.find("/sign") != std::string_view::npos};
}

}  // namespace vantrel::transport
