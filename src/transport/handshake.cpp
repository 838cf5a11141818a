#include "transport/handshake.h"

#include <cctype>
#include <cstdint>

#include "common/base64.h"
#include "common/sha1.h"

namespace vantrel::transport {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::size_t OpeningRequestLength(std::string_view bytes, std::size_t max_bytes) {
  constexpr std::string_view kBlankLine = "\r\n\r\n";
  const std::size_t end = bytes.substr(0, max_bytes).find(kBlankLine);
  if (end != std::string_view::npos) return end + kBlankLine.size();
  return bytes.size() >= max_bytes ? SIZE_MAX : 0;
}

std::optional<std::string> HeaderValue(std::string_view request, std::string_view name) {
  std::size_t line_start = request.find("\r\n");
  while (line_start != std::string_view::npos) {
    line_start += 2;
    const std::size_t line_end = request.find("\r\n", line_start);
    const std::string_view line =
        request.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos : line_end - line_start);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoringCase(Trim(line.substr(0, colon)), name)) {
      return std::string(Trim(line.substr(colon + 1)));
    }
    line_start = line_end;
  }
  return std::nullopt;
}

std::string RequestTarget(std::string_view request) {
  const std::string_view line = request.substr(0, request.find("\r\n"));
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t second = line.find(' ', first + 1);
  return std::string(line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
}

bool HostIsLoopback(std::string_view request) {
  const auto host = HeaderValue(request, "Host");
  if (!host) return false;
  std::string_view name = *host;
  if (!name.empty() && name.front() == '[') {
    const std::size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = name.substr(close + 1);
    name = name.substr(0, close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
  } else if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    const std::string_view port = name.substr(colon + 1);
    for (char c : port) {
      if (c < '0' || c > '9') return false;
    }
    name = name.substr(0, colon);
  }
  return name == "127.0.0.1" || EqualsIgnoringCase(name, "localhost") || name == "[::1]";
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
