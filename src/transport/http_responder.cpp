#include "transport/http_responder.h"

#include <cctype>
#include <optional>

#include "common/version_document.h"
#include "transport/handshake.h"
#include "transport/origin_policy.h"
#include "transport/web_files.h"

namespace vantrel::transport {
namespace {

struct Route {
  std::string_view path;
  std::string_view file;
  std::string_view content_type;
  bool shared;  // other sites' pages may load it (the client and its types)
};

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kJavaScript = "text/javascript; charset=utf-8";

// The kit's paths; the demo page and the sample page for the pad's screen bring their scripts
// and styles as files of their own, since the pages allow no inline ones.
constexpr Route kRoutes[] = {
    {"/", "index.html", kHtml, false},
    {"/demo.js", "demo.js", kJavaScript, false},
    {"/demo.css", "demo.css", "text/css; charset=utf-8", false},
    {"/sign.html", "sign.html", kHtml, false},
    {"/sign.js", "sign.js", kJavaScript, false},
    {"/sign.css", "sign.css", "text/css; charset=utf-8", false},
    {"/vantrel.js", "vantrel.js", kJavaScript, true},
    {"/vantrel.d.ts", "vantrel.d.ts", "application/typescript; charset=utf-8", true},
};

// The kit's pages load only their own scripts and styles, talk only to this service, and no other
// site may frame them (X-Frame-Options for older browsers, frame-ancestors for the others).
constexpr std::string_view kSecurityHeaders =
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Content-Security-Policy: default-src 'self'; script-src 'self'; style-src 'self'; "
    "img-src 'self' data: blob:; "
    "connect-src 'self' ws://127.0.0.1:12001 ws://localhost:12001 http://127.0.0.1:12001 http://localhost:12001; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-cache\r\n"
    "Connection: close\r\n";
// Pages of other origins import the client as a module, which the browser fetches with CORS.
constexpr std::string_view kSharedHeaders =
    "Access-Control-Allow-Origin: *\r\n"
    "Cross-Origin-Resource-Policy: cross-origin\r\n";

struct RequestLine {
  std::string_view method;
  std::string_view target;
};

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isupper(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// "METHOD /target HTTP/1.x", single blanks between; nullopt for anything else.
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

std::string Response(std::string_view status, std::string_view content_type, std::string_view body,
                     bool with_body, std::string_view extra_headers = {}) {
  std::string response = "HTTP/1.1 ";
  response.append(status).append("\r\n");
  response.append("Content-Type: ").append(content_type).append("\r\n");
  response.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  response.append(kSecurityHeaders).append(extra_headers).append("\r\n");
  if (with_body) response.append(body);
  return response;
}

std::string PlainResponse(std::string_view status, bool with_body, std::string_view extra_headers = {}) {
  return Response(status, "text/plain; charset=utf-8", std::string(status) + "\n", with_body, extra_headers);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

bool AsksForWebSocket(std::string_view request) {
  const auto upgrade = HeaderValue(request, "Upgrade");
  if (!upgrade) return false;
  std::string_view rest = *upgrade;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view protocol = rest.substr(0, comma);
    while (!protocol.empty() && protocol.front() == ' ') protocol.remove_prefix(1);
    while (!protocol.empty() && protocol.back() == ' ') protocol.remove_suffix(1);
    if (EqualsIgnoringCase(protocol, "websocket")) return true;
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return false;
}

std::string AnswerHttpRequest(std::string_view request) {
  const std::optional<RequestLine> line = ParseRequestLine(request);
  if (!line) return PlainResponse("400 Bad Request", true);
  const bool head = line->method == "HEAD";
  if (!HostIsLoopback(request)) return PlainResponse("403 Forbidden", !head);
  if (line->method != "GET" && !head) return PlainResponse("405 Method Not Allowed", true, "Allow: GET, HEAD\r\n");

  const std::string_view path = line->target.substr(0, line->target.find_first_of("?#"));
  if (path == "/version.json") {
    // Readable by the pages the service would let in, and by no other site (no fingerprinting).
    std::string headers = "Vary: Origin\r\n";
    if (const auto origin = OriginLetInWithoutAsking(request)) {
      headers += "Access-Control-Allow-Origin: " + *origin + "\r\n";
    }
    return Response("200 OK", "application/json; charset=utf-8", VersionDocument(), !head, headers);
  }
  for (const Route& route : kRoutes) {
    if (route.path != path) continue;
    const WebFile* file = FindWebFile(route.file);
    if (!file) break;
    return Response("200 OK", route.content_type, file->text(), !head, route.shared ? kSharedHeaders : "");
  }
  return PlainResponse("404 Not Found", !head);
}

void ServeHttpRequest(platform::Socket socket, std::string_view request) {
  const std::string response = AnswerHttpRequest(request);
  platform::SendAll(socket, response.data(), response.size());
  platform::Shutdown(socket);
}

}  // namespace vantrel::transport
