#pragma once
// Web origins (RFC 6454) as browsers send them in the Origin header and as administrators list
// them: scheme://host[:port], or "null" for pages that have none (opened from a file, sandboxed
// frames). Two origins are the same when their serialisations are equal.
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::admission {

struct Origin {
  std::string scheme;  // lower case; empty for the null origin
  std::string host;    // lower case; an IPv6 literal in brackets and in its shortest form
  int port = 0;        // 0 for the scheme's default port

  bool IsNull() const { return scheme.empty(); }
  // "scheme://host[:port]", or "null".
  std::string Serialised() const;
  bool operator==(const Origin&) const = default;
};

// Reads an origin: scheme and host without regard to case, the default port (80 for http and ws,
// 443 for https and wss, 21 for ftp) dropped, a host's final dot dropped ("evil.example." is
// "evil.example"), one trailing "/" tolerated. nullopt for anything
// else: a path, a query, user info, a bad port, an empty or malformed host. A file origin
// ("file://", which older engines send for pages opened from files) reads as "null".
std::optional<Origin> ParseOrigin(std::string_view text);

// A page served from this computer's loopback: http or https on 127.0.0.1, localhost or [::1].
bool IsLoopbackPage(const Origin& origin);

// An entry of the administrator's lists: an origin, or one with "*." in front of its host name,
// which covers every subdomain of that host (not the host itself), with the same scheme and port.
struct OriginPattern {
  Origin origin;
  bool subdomains = false;

  std::string Text() const;
  bool Matches(const Origin& page) const;
};

std::optional<OriginPattern> ParseOriginPattern(std::string_view text);

}  // namespace vantrel::admission
