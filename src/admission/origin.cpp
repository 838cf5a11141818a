/*
 * Turns the text of a web origin, or of a pattern for origins, into a scheme, host and port in one
 * canonical spelling, so that pages and configured entries can be compared field by field. Page
 * origins and patterns go through the same Parse, which differs for them only in whether a leading
 * "*." is accepted. Text that does not parse gives nullopt, while "null" and file pages give a
 * default-constructed Origin. Nothing here keeps state between calls.
 */
#include "admission/origin.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/text.h"

namespace vantrel::admission {
namespace {

// ASCII only and independent of the locale; other bytes pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f'); }

bool ValidScheme(std::string_view scheme) {
  if (scheme.empty() || !IsAlpha(scheme.front())) return false;
  for (char c : scheme) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Expects the scheme in lower case. The 0 for other schemes never equals a parsed port, which is
// at least 1, so Parse keeps their ports as given.
int DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

// A host name of letters, digits, "-", "_" and dots, without empty labels (a final dot aside).
bool ValidHostName(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.find("..") != std::string_view::npos) return false;
  for (char c : host) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

std::optional<int> ParsePort(std::string_view text) {
  // Five digits at most keep the sum within 99999, so the int cannot overflow before the range
  // check.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

// Leaves `group` untouched on failure. "ff" gives 15 * 16 + 15 = 255.
bool ParseHexGroup(std::string_view text, std::uint16_t& group) {
  if (text.empty() || text.size() > 4) return false;
  unsigned value = 0;
  for (char c : text) {
    if (!IsHex(c)) return false;
    value = value * 16 + static_cast<unsigned>(IsDigit(c) ? c - '0' : Lower(c) - 'a' + 10);
  }
  group = static_cast<std::uint16_t>(value);
  return true;
}

bool ParseIpv4Tail(std::string_view text, std::vector<std::uint16_t>& groups) {
  std::array<unsigned, 4> parts{};
  std::size_t part = 0, digits = 0;
  for (char c : text) {
    if (c == '.') {
      // Refuses an empty part, and a fourth dot before `part` could index past the array.
      if (digits == 0 || ++part == 4) return false;
      digits = 0;
    } else if (IsDigit(c) && digits < 3) {
      parts[part] = parts[part] * 10 + static_cast<unsigned>(c - '0');
      ++digits;
    } else {
      return false;
    }
  }
  if (part != 3 || digits == 0) return false;
  for (unsigned p : parts) {
    if (p > 255) return false;
  }
  groups.push_back(static_cast<std::uint16_t>(parts[0] << 8 | parts[1]));
  groups.push_back(static_cast<std::uint16_t>(parts[2] << 8 | parts[3]));
  return true;
}

// Groups of one side of "::"; the last may be a dotted IPv4 address when `ipv4_last` allows it.
bool ParseGroups(std::string_view text, bool ipv4_last, std::vector<std::uint16_t>& groups) {
  // One side of "::" may be empty, as the left of "::1" is. A whole address that is empty fails
  // the caller's count of eight instead.
  if (text.empty()) return true;
  for (;;) {
    const std::size_t colon = text.find(':');
    const std::string_view piece = text.substr(0, colon);
    if (colon == std::string_view::npos && ipv4_last && piece.find('.') != std::string_view::npos) {
      return ParseIpv4Tail(piece, groups);
    }
    std::uint16_t group = 0;
    if (!ParseHexGroup(piece, group)) return false;
    groups.push_back(group);
    if (colon == std::string_view::npos) return true;
    // After a trailing colon the rest is empty, and the next round refuses it as a group without
    // digits.
    text.remove_prefix(colon + 1);
  }
}

// An IPv6 address (without brackets) in the shortest form of RFC 5952, the way browsers write
// it: lower-case hexadecimal, no leading zeros, the longest run of two or more zero groups as "::".
std::optional<std::string> CanonicalIpv6(std::string_view text) {
  std::vector<std::uint16_t> head, tail;
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (!ParseGroups(text, true, head) || head.size() != 8) return std::nullopt;
  } else {
    const std::string_view after = text.substr(gap + 2);
    if (after.find("::") != std::string_view::npos) return std::nullopt;
    // A dotted IPv4 part may only end the address, so the side before "::" does not allow it.
    if (!ParseGroups(text.substr(0, gap), false, head) || !ParseGroups(after, true, tail)) return std::nullopt;
    // With at most seven written groups, "::" stands for at least one zero group.
    if (head.size() + tail.size() > 7) return std::nullopt;
    // Fills the gap with zeros up to where the tail begins: "fe80::1" has one group on each side,
    // so head grows to 7 and the tail makes it 8.
    head.resize(8 - tail.size(), 0);
    head.insert(head.end(), tail.begin(), tail.end());
  }
  // Starting at length 1 leaves a single zero group written out, and the strict comparison below
  // lets the first of two equal runs win. For 1:0:0:2:0:0:0:3 the run at index 4 of length 3 wins,
  // giving "1:0:0:2::3".
  int best = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && head[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      // The loop's own increment takes the last group of the run.
      i += best_length - 1;
      continue;
    }
    // No separator directly after "::", which already ends in a colon.
    if (!out.empty() && out.back() != ':') out += ':';
    char group[8];
    std::snprintf(group, sizeof group, "%x", static_cast<unsigned>(head[static_cast<std::size_t>(i)]));
    out += group;
  }
  return out;
}

struct ParsedOrigin {
  Origin origin;
  bool subdomains = false;
};

std::optional<ParsedOrigin> Parse(std::string_view text, bool wildcard_allowed) {
  text = Trimmed(text);
  ParsedOrigin parsed;
  if (Lowered(text) == "null") return parsed;
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = text.substr(0, separator);
  if (!ValidScheme(scheme)) return std::nullopt;
  // Pages opened from files: older engines (the web view on the pad's screen among them) send
  // "file://" where newer ones send "null".
  if (Lowered(scheme) == "file") return parsed;
  parsed.origin.scheme = Lowered(scheme);
  std::string_view authority = text.substr(separator + 3);
  // One final slash is tolerated; a second one, or a path, is refused by the next check, as are
  // user names, queries and fragments.
  if (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  if (authority.find_first_of("/?#@\\ ") != std::string_view::npos) return std::nullopt;

  std::string_view port_text;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const auto address = CanonicalIpv6(authority.substr(1, close - 1));
    if (!address) return std::nullopt;
    parsed.origin.host = "[" + *address + "]";
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port_text = rest.substr(1);
      has_port = true;
    }
  } else {
    const std::size_t colon = authority.find(':');
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      has_port = true;
    }
    // For a page origin the "*." stays in the host, and ValidHostName then refuses the asterisk.
    if (wildcard_allowed && host.substr(0, 2) == "*.") {
      parsed.subdomains = true;
      host.remove_prefix(2);
    }
    if (!ValidHostName(host)) return std::nullopt;
    // "evil.example." is the same host as "evil.example" in DNS (the final dot only says the name
    // is complete), so it must meet the same entries: the dot is dropped.
    if (host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return std::nullopt;
    parsed.origin.host = Lowered(host);
  }
  // A colon with nothing after it still counts as a port, and ParsePort refuses the empty text.
  if (has_port) {
    const auto port = ParsePort(port_text);
    if (!port) return std::nullopt;
    parsed.origin.port = *port == DefaultPort(parsed.origin.scheme) ? 0 : *port;
  }
  return parsed;
}

}  // namespace

std::string Origin::Serialised() const {
  if (IsNull()) return "null";
  std::string out = scheme + "://" + host;
  if (port != 0) {
    out += ':';
    out += std::to_string(port);
  }
  return out;
}

std::optional<Origin> ParseOrigin(std::string_view text) {
  const auto parsed = Parse(text, false);
  if (!parsed) return std::nullopt;
  return parsed->origin;
}

// Exact comparison is enough because Parse has already lowered names and shortened IPv6:
// "[0:0:0:0:0:0:0:1]" arrives as "[::1]". Other 127.x.x.x addresses do not count.
bool IsLoopbackPage(const Origin& origin) {
  return (origin.scheme == "http" || origin.scheme == "https") &&
         (origin.host == "127.0.0.1" || origin.host == "localhost" || origin.host == "[::1]");
}

std::string OriginPattern::Text() const {
  if (!subdomains) return origin.Serialised();
  Origin shown = origin;
  shown.host = "*." + shown.host;
  return shown.Serialised();
}

// A wildcard covers names at any depth below its host, but not the host itself, and scheme and
// port must be equal.
bool OriginPattern::Matches(const Origin& page) const {
  if (!subdomains) return page == origin;
  if (page.IsNull() || page.scheme != origin.scheme || page.port != origin.port) return false;
  const std::string& host = page.host;
  // The size check comes first, so the offsets cannot wrap below zero. The dot test keeps
  // "*.a.example" from matching "evila.example", where an "l" precedes the suffix.
  return host.size() > origin.host.size() + 1 && host.compare(host.size() - origin.host.size(), std::string::npos, origin.host) == 0 &&
         host[host.size() - origin.host.size() - 1] == '.';
}

// Text without "*." gives a pattern that matches exactly one origin; "null" is accepted too.
std::optional<OriginPattern> ParseOriginPattern(std::string_view text) {
  const auto parsed = Parse(text, true);
  if (!parsed) return std::nullopt;
  return OriginPattern{parsed->origin, parsed->subdomains};
}

}  // namespace vantrel::admission
