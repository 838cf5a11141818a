#include "webkit/http_responder.h"

#include <optional>

#include "common/http_head.h"
#include "common/version_document.h"
#include "webkit/web_files.h"

namespace vantrel::webkit {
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

}  // namespace

std::string AnswerHttpRequest(const RequestHead& request, const VersionReader& version_reader) {
  if (!request.well_formed()) return PlainResponse("400 Bad Request", true);
  const bool head = request.method == "HEAD";
  if (!HostIsLoopback(request)) return PlainResponse("403 Forbidden", !head);
  if (request.method != "GET" && !head) return PlainResponse("405 Method Not Allowed", true, "Allow: GET, HEAD\r\n");

  const std::string_view path = std::string_view(request.target).substr(0, request.target.find_first_of("?#"));
  if (path == "/version.json") {
    // Readable by the pages the service would let in, and by no other site (no fingerprinting).
    std::string headers = "Vary: Origin\r\n";
    // Two Origin headers name no one page: neither is given the document.
    const auto origin_header = request.Count("Origin") == 1 ? request.Value("Origin") : std::nullopt;
    if (origin_header && version_reader) {
      if (const auto origin = version_reader(*origin_header)) headers += "Access-Control-Allow-Origin: " + *origin + "\r\n";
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

}  // namespace vantrel::webkit
