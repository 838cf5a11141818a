/*
 * Takes an opening request from raw bytes to its answer: one step finds where the request ends,
 * others read the parsed head to recognise a WebSocket request and judge it, and the last builds
 * the 101 response. The functions share no state. The response builder does not check the key it
 * is given, so CheckUpgrade has to pass first.
 */
#include "transport/handshake.h"

#include <cstdint>

#include "common/base64.h"
#include "common/log_text.h"
#include "common/sha1.h"
#include "common/text.h"

namespace vantrel::transport {

std::size_t OpeningRequestLength(std::string_view bytes, std::size_t max_bytes) {
  constexpr std::string_view kBlankLine = "\r\n\r\n";
  // The search sees only the first `max_bytes`, so the blank line must also end within them. With
  // a limit of 16, one starting at byte 12 gives length 16; one starting at 13 is cut off and
  // refused.
  const std::size_t end = bytes.substr(0, max_bytes).find(kBlankLine);
  if (end != std::string_view::npos) return end + kBlankLine.size();
  return bytes.size() >= max_bytes ? SIZE_MAX : 0;
}

bool AsksForWebSocket(const RequestHead& head) { return head.ListHas("Upgrade", "websocket"); }

namespace {

// A key is 16 bytes in Base64: 22 characters of the alphabet, then "==".
bool IsKey(std::string_view key) {
  if (key.size() != 24 || key.substr(22) != "==") return false;
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (char c : key.substr(0, 22)) {
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  }
  // The last character before "==" carries 2 bits of the 16th byte; the other 4 are zero.
  return kAlphabet.find(key[21]) % 16 == 0;
}

}  // namespace

UpgradeVerdict CheckUpgrade(const RequestHead& head) {
  if (!head.well_formed()) return {400, head.fault};
  // A header that must be one, given twice: which of them counts is for no one to guess.
  for (std::string_view name : {"Host", "Origin", "Sec-WebSocket-Origin", "Sec-WebSocket-Key", "Sec-WebSocket-Version"}) {
    if (head.Count(name) > 1) return {400, "the " + std::string(name) + " header is given more than once"};
  }
  if (head.method != "GET") return {400, "the method is " + head.method + ", not GET"};
  if (head.version != "HTTP/1.1") return {400, "the version is " + head.version + ", not HTTP/1.1"};
  if (head.Count("Host") == 0) return {400, "no Host header"};
  // Dereferencing the Host value relies on the count check just above.
  if (!HostIsLoopback(head)) return {403, "the Host header names another computer: " + Quoted(*head.Value("Host"))};
  if (!head.ListHas("Connection", "upgrade")) return {400, "the Connection header does not name upgrade"};
  const auto key = head.Value("Sec-WebSocket-Key");
  if (!key) return {400, "no Sec-WebSocket-Key header"};
  if (!IsKey(*key)) return {400, "the Sec-WebSocket-Key is not 16 bytes in Base64"};
  const auto version = head.Value("Sec-WebSocket-Version");
  // A missing version compares unequal to "13" too, so it also gets 426, with "(none)" in the
  // cause.
  if (version != "13") {
    return {426, "a request for WebSocket version " + (version ? Quoted(*version) : std::string("(none)")) +
                     ": the service speaks 13"};
  }
  return {};
}

std::optional<std::string> PageOriginHeader(const RequestHead& head) {
  if (auto origin = head.Value("Origin")) return origin;
  return head.Value("Sec-WebSocket-Origin");
}

std::string BuildHandshakeResponse(std::string_view key) {
  // The key is hashed as its Base64 text, not decoded to 16 bytes first.
  std::string keyed(key);
  keyed += kWebSocketGuid;
  const auto digest = Sha1(keyed);
  const std::string accept = Base64Padded(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         accept + "\r\n\r\n";
}

Roles RolesOf(std::string_view target) {
  // The two are independent: "/pc/sign" sets both, "/" neither.
  return {target.find("/pc") != std::string_view::npos, target.find("/sign") != std::string_view::npos};
}

}  // namespace vantrel::transport
