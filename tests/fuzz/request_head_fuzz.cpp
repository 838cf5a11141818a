// A connection's opening request, parsed once as the accepting thread parses it, then checked as
// an upgrade to a WebSocket.
//
// Checked against plain accounts of the rules: the head's lines are split here on their own, and a
// header's count and value are what every line of that name (without regard to case) says: all of
// them, in order. A header that must be one and is given twice is refused, whichever of its values
// would pass; an upgrade that is let through has exactly one of each, a loopback Host, GET over
// HTTP/1.1 and a 16-byte key. The request is a text of exactly its size, so any read outside it is
// caught.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "transport/handshake.h"

namespace vantrel::transport {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view TrimSpacesAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The head's header lines, between the request line and the blank line, as (name, value) pairs.
std::vector<std::pair<std::string_view, std::string_view>> HeaderLines(std::string_view request) {
  std::vector<std::pair<std::string_view, std::string_view>> lines;
  const std::string_view head = request.substr(0, request.find("\r\n\r\n") + 2);
  std::size_t at = head.find("\r\n") + 2;
  while (at < head.size()) {
    const std::size_t end = head.find("\r\n", at);
    const std::string_view line = head.substr(at, end - at);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) lines.emplace_back(line.substr(0, colon), TrimSpacesAndTabs(line.substr(colon + 1)));
    at = end + 2;
  }
  return lines;
}

struct Expected {
  std::size_t count = 0;
  std::optional<std::string> value;
};

Expected ExpectedHeader(std::string_view request, std::string_view name) {
  Expected expected;
  for (const auto& [line_name, value] : HeaderLines(request)) {
    if (!SameName(line_name, name)) continue;
    ++expected.count;
    expected.value = expected.value ? *expected.value + ", " + std::string(value) : std::string(value);
  }
  return expected;
}

void CheckRequest(std::string_view request) {
  const RequestHead head = ParseRequestHead(request);
  const UpgradeVerdict verdict = CheckUpgrade(head);
  FUZZ_CHECK(verdict.status == 101 || verdict.status == 400 || verdict.status == 403 || verdict.status == 426);
  FUZZ_CHECK((verdict.status == 101) == verdict.cause.empty());
  if (!head.well_formed()) {
    FUZZ_CHECK(verdict.status == 400 && verdict.cause == head.fault);
    FUZZ_CHECK(head.headers.empty() && head.target.empty());
    return;
  }
  FUZZ_CHECK(request.find("\r\n\r\n") != std::string_view::npos);
  FUZZ_CHECK(!head.target.empty() && head.target.front() == '/' && head.target.find(' ') == std::string::npos);
  FUZZ_CHECK(request.substr(0, request.find("\r\n")) == head.method + " " + head.target + " " + head.version);

  for (std::string_view name : {"Host", "Origin", "Sec-WebSocket-Origin", "Sec-WebSocket-Key", "Sec-WebSocket-Version",
                                "Upgrade", "Connection"}) {
    const Expected expected = ExpectedHeader(request, name);
    FUZZ_CHECK(head.Count(name) == expected.count);
    FUZZ_CHECK(head.Value(name) == expected.value);
    if (expected.value) FUZZ_CHECK(expected.value->find_first_of("\r\n") == std::string::npos);
  }

  const Roles roles = RolesOf(head.target);
  FUZZ_CHECK(roles.pc == (head.target.find("/pc") != std::string::npos));
  FUZZ_CHECK(roles.sign == (head.target.find("/sign") != std::string::npos));

  if (verdict.status != 101) return;
  FUZZ_CHECK(head.method == "GET" && head.version == "HTTP/1.1");
  for (std::string_view name : {"Host", "Sec-WebSocket-Key", "Sec-WebSocket-Version"}) {
    FUZZ_CHECK(ExpectedHeader(request, name).count == 1);
  }
  for (std::string_view name : {"Origin", "Sec-WebSocket-Origin"}) FUZZ_CHECK(ExpectedHeader(request, name).count <= 1);
  const std::string host = *ExpectedHeader(request, "Host").value;
  FUZZ_CHECK(host.rfind("127.0.0.1", 0) == 0 || host.rfind("[::1]", 0) == 0 || SameName(host.substr(0, 9), "localhost"));
  FUZZ_CHECK(*ExpectedHeader(request, "Sec-WebSocket-Version").value == "13");
  const std::string key = *ExpectedHeader(request, "Sec-WebSocket-Key").value;
  FUZZ_CHECK(key.size() == 24 && key.compare(22, 2, "==") == 0);

  const std::string response = BuildHandshakeResponse(key);
  constexpr std::string_view kStart = "HTTP/1.1 101 Switching Protocols\r\n";
  constexpr std::string_view kAccept = "Sec-WebSocket-Accept: ";
  FUZZ_CHECK(response.compare(0, kStart.size(), kStart) == 0);
  const std::size_t at = response.find(kAccept);
  FUZZ_CHECK(at != std::string::npos);
  // A SHA-1 digest in padded Base64 is 28 characters, and the response ends with the blank line.
  FUZZ_CHECK(response.size() == at + kAccept.size() + 28 + 4);
}

}  // namespace
}  // namespace vantrel::transport

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vantrel::fuzz::AsText(data, size);
  // The accepting thread parses the request up to its blank line; the parser is also given the
  // uncut text, as a caller might.
  const std::size_t end = text.find("\r\n\r\n");
  if (end != std::string_view::npos) {
    // A copy of exactly the request's size: a read past its blank line is caught too.
    const std::size_t length = end + 4;
    const std::unique_ptr<char[]> request(new char[length]);
    std::memcpy(request.get(), text.data(), length);
    vantrel::transport::CheckRequest({request.get(), length});
  }
  vantrel::transport::CheckRequest(text);
  return 0;
}
