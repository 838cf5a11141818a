// A connection's opening request, read as the listener reads it: the request up to its blank line,
// its key header, the loopback check of its Host header, the response, the roles of its target.
//
// Checked against plain accounts of the rules: a header is found on its own line before the blank
// line, by its name without regard to case, and trimmed; the target is the request line's second
// word; the Host check accepts only this computer's loopback names (never a longer name that
// merely starts with one, which a page of another site could use); the response is whole. The
// request is a text of exactly its size, so any read outside it is caught.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// Blanks are spaces, tabs and a stray CR, at either end.
std::string_view TrimHeaderText(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The request's lines after the request line, up to the first empty one, each looked at in turn.
std::optional<std::string> ExpectedHeader(std::string_view request, std::string_view name) {
  std::size_t end = request.find("\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view rest = request.substr(end + 2);
  for (;;) {
    end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (line.empty()) return std::nullopt;
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      if (SameName(TrimHeaderText(line.substr(0, colon)), name)) {
        return std::string(TrimHeaderText(line.substr(colon + 1)));
      }
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 2);
  }
}

// What a Host value the loopback check accepts must look like: a loopback name, then nothing or
// a port after a colon.
bool NamesLoopback(std::string_view host) {
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (host.size() < name.size() || !SameName(host.substr(0, name.size()), name)) continue;
    const std::string_view after = host.substr(name.size());
    if (after.empty() || after.front() == ':') return true;
  }
  return false;
}

void CheckRequest(std::string_view request) {
  for (std::string_view name : {"Sec-WebSocket-Key", "Host", "Upgrade"}) {
    const auto value = HeaderValue(request, name);
    FUZZ_CHECK(value == ExpectedHeader(request, name));
    if (value) FUZZ_CHECK(value->find("\r\n") == std::string::npos && fuzz::IsPartOf(*value, request));
  }

  if (HostIsLoopback(request)) {
    const auto host = HeaderValue(request, "Host");
    FUZZ_CHECK(host && NamesLoopback(*host));
  }

  const std::string target = RequestTarget(request);
  const std::string_view line = request.substr(0, request.find("\r\n"));
  FUZZ_CHECK(target.find(' ') == std::string::npos);
  if (!target.empty()) FUZZ_CHECK(line.find(" " + target) != std::string_view::npos);
  const Roles roles = RolesOf(target);
  FUZZ_CHECK(roles.pc == (target.find("/pc") != std::string::npos));
  FUZZ_CHECK(roles.sign == (target.find("/sign") != std::string::npos));

  if (const auto key = HeaderValue(request, "Sec-WebSocket-Key")) {
    const std::string response = BuildHandshakeResponse(*key);
    constexpr std::string_view kStart = "HTTP/1.1 101 Switching Protocols\r\n";
    constexpr std::string_view kAccept = "Sec-WebSocket-Accept: ";
    FUZZ_CHECK(response.compare(0, kStart.size(), kStart) == 0);
    const std::size_t at = response.find(kAccept);
    FUZZ_CHECK(at != std::string::npos);
    // A SHA-1 digest in padded Base64 is 28 characters, and the response ends with the blank line.
    FUZZ_CHECK(response.size() == at + kAccept.size() + 28 + 4);
    FUZZ_CHECK(response.compare(response.size() - 4, 4, "\r\n\r\n") == 0);
  }
}

}  // namespace
}  // namespace vantrel::transport

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vantrel::fuzz::AsText(data, size);
  // The listener looks only at the request up to its blank line; the parts are also given the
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
