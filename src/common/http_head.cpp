#include "common/http_head.h"

#include "common/text.h"

namespace vantrel {

std::optional<std::string> HeaderValue(std::string_view request, std::string_view name) {
  std::size_t line_start = request.find("\r\n");
  while (line_start != std::string_view::npos) {
    line_start += 2;
    const std::size_t line_end = request.find("\r\n", line_start);
    const std::string_view line =
        request.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos : line_end - line_start);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoringCase(Trimmed(line.substr(0, colon)), name)) {
      return std::string(Trimmed(line.substr(colon + 1)));
    }
    line_start = line_end;
  }
  return std::nullopt;
}

namespace {

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

}  // namespace

std::optional<RequestLine> ParseRequestLine(std::string_view request) {
  const std::string_view line = request.substr(0, request.find("\r\n"));
  const std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!IsToken(method) || target.empty() || target.front() != '/') return std::nullopt;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  return RequestLine{method, target};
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

}  // namespace vantrel
