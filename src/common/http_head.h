#pragma once
// The head of an HTTP/1.x request (request line and headers, up to the blank line), parsed once
// where the request is read whole; the WebSocket handshake and the web kit's answers both read it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct HeaderField {
  std::string name;   // as sent
  std::string value;  // without the blanks around it
};

struct RequestHead {
  std::string method;   // "GET"
  std::string target;   // "/pc?id=1"
  std::string version;  // "HTTP/1.1"
  std::vector<HeaderField> headers;  // in the order sent
  // Why the bytes are not the head of an HTTP/1.x request; empty when they are. A head that is not
  // one has no request line or headers to read.
  std::string fault;

  bool well_formed() const { return fault.empty(); }
  // How many times a header is given (name compared without regard to case).
  std::size_t Count(std::string_view name) const;
  // A header's value; a header given more than once is read as HTTP reads a repeated list header,
  // its values joined by ", ". Nothing when absent. Callers to whom a repeat means something else
  // (one Host, one Origin) look at Count first.
  std::optional<std::string> Value(std::string_view name) const;
  // Whether a comma-separated list header names `item` (without regard to case) among its items.
  bool ListHas(std::string_view name, std::string_view item) const;
};

// Parses a request head, up to and including its blank line (what follows is not looked at). The
// request line is "METHOD SP target SP HTTP/1.x" with a method of capitals and a target that
// starts with "/"; each header line is "name: value", the name a token, the value free of control
// characters other than tabs; lines end with CR LF. Anything else leaves `fault` naming the first
// problem.
RequestHead ParseRequestHead(std::string_view bytes);

// Whether the one Host header names this computer's loopback: 127.0.0.1, localhost or [::1], with
// or without a port. Pages of other hosts (DNS rebinding) are refused with it; so is a request
// without a Host header, or with more than one.
bool HostIsLoopback(const RequestHead& head);

}  // namespace vantrel
