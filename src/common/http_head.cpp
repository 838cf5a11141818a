#include "common/http_head.h"

#include "common/text.h"

namespace vantrel {
namespace {

// RFC 9110's token characters, those a method or a header's name is made of.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

bool IsCapitals(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool HasControl(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) return true;
  }
  return false;
}

bool ParseRequestLine(std::string_view line, RequestHead& head) {
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return false;
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!IsCapitals(method) || target.empty() || target.front() != '/' || HasControl(target)) return false;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  head.method = method;
  head.target = target;
  head.version = version;
  return true;
}

RequestHead Malformed(std::string fault) {
  RequestHead head;
  head.fault = std::move(fault);
  return head;
}

}  // namespace

RequestHead ParseRequestHead(std::string_view bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return Malformed("the head does not end with a blank line");
  std::string_view rest = bytes.substr(0, end + 2);  // every line with its CR LF
  const std::size_t line_end = rest.find("\r\n");
  RequestHead head;
  if (!ParseRequestLine(rest.substr(0, line_end), head)) return Malformed("the request line is not \"METHOD /target HTTP/1.x\"");
  rest.remove_prefix(line_end + 2);
  for (int number = 2; !rest.empty(); ++number) {
    const std::size_t at = rest.find("\r\n");
    const std::string_view line = rest.substr(0, at);
    rest.remove_prefix(at + 2);
    const std::size_t colon = line.find(':');
    const std::string where = "header line " + std::to_string(number);
    if (colon == std::string_view::npos) return Malformed(where + " has no colon");
    const std::string_view name = line.substr(0, colon);
    if (!IsToken(name)) return Malformed(where + " has no name, or blanks or other signs in it");
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (HasControl(value)) return Malformed(where + " has a control character in its value");
    head.headers.push_back({std::string(name), std::string(value)});
  }
  return head;
}

std::size_t RequestHead::Count(std::string_view name) const {
  std::size_t count = 0;
  for (const HeaderField& header : headers) count += EqualsIgnoringCase(header.name, name) ? 1 : 0;
  return count;
}

std::optional<std::string> RequestHead::Value(std::string_view name) const {
  std::optional<std::string> value;
  for (const HeaderField& header : headers) {
    if (!EqualsIgnoringCase(header.name, name)) continue;
    if (value) {
      *value += ", ";
      *value += header.value;
    } else {
      value = header.value;
    }
  }
  return value;
}

bool RequestHead::ListHas(std::string_view name, std::string_view item) const {
  for (const HeaderField& header : headers) {
    if (!EqualsIgnoringCase(header.name, name)) continue;
    std::string_view rest = header.value;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      if (EqualsIgnoringCase(TrimBlanks(rest.substr(0, comma)), item)) return true;
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
  }
  return false;
}

bool HostIsLoopback(const RequestHead& head) {
  if (head.Count("Host") != 1) return false;
  const std::string host = *head.Value("Host");
  std::string_view name = host;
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

}  // namespace vantrel
