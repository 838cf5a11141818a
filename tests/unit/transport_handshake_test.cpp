/*
 * Feeds literal HTTP/1.1 request heads to the handshake functions and checks what comes back, with
 * no socket involved. Most tests go through ParseRequestHead, whose result supplies header values
 * and the target or is judged whole by HostIsLoopback, AsksForWebSocket or CheckUpgrade.
 * OpeningRequestLength is tested apart, since it works on raw bytes and finds where a request
 * ends. The tests share only constant requests and one string helper, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <string>

#include "transport/handshake.h"

namespace vantrel::transport {
namespace {

// Header sets as Chromium and Firefox send them, with the key of RFC 6455's example.
const char kChromiumRequest[] =
    "GET /pc HTTP/1.1\r\n"
    "Host: 127.0.0.1:12001\r\n"
    "Connection: Upgrade\r\n"
    "Pragma: no-cache\r\n"
    "Cache-Control: no-cache\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36\r\n"
    "Upgrade: websocket\r\n"
    "Origin: file://\r\n"
    "Sec-WebSocket-Version: 13\r\n"
    "Accept-Encoding: gzip, deflate, br\r\n"
    "Accept-Language: zh-CN,zh;q=0.9\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n"
    "\r\n";

// Differs from the other request where lookups could go wrong: the key's header name is in lower
// case, Upgrade comes second in the Connection list, and X-Api-Key is a second header ending in
// "Key".
const char kFirefoxRequest[] =
    "GET /sign?id=3 HTTP/1.1\r\n"
    "Host: localhost:12001\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0\r\n"
    "Accept: */*\r\n"
    "Accept-Language: en-US,en;q=0.5\r\n"
    "Accept-Encoding: gzip, deflate, br\r\n"
    "Sec-WebSocket-Version: 13\r\n"
    "Origin: null\r\n"
    "Sec-WebSocket-Extensions: permessage-deflate\r\n"
    "sec-websocket-key: x3JJHMbDL1EzLkh9GBhXDw==\r\n"
    "Connection: keep-alive, Upgrade\r\n"
    "X-Api-Key: AAAAAAAAAAAAAAAAAAAAAAAA\r\n"
    "Upgrade: websocket\r\n"
    "\r\n";

// Each line in `headers` must bring its own CRLF, because the one added here is the blank line
// that ends the head. An empty string gives a request with a Host header alone.
std::string UpgradeRequestWith(const std::string& headers) {
  return "GET /pc HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

TEST(Handshake, AnswersBrowserRequestsWithTheRfcAcceptValue) {
  const auto chromium_key = ParseRequestHead(kChromiumRequest).Value("Sec-WebSocket-Key");
  ASSERT_TRUE(chromium_key);
  // Compared whole, so a changed header order or a missing blank line fails too. The accept value
  // is the base64 of a SHA-1 over the key and the fixed GUID of RFC 6455.
  EXPECT_EQ(BuildHandshakeResponse(*chromium_key),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
  // Header names are compared without case; a header that merely ends in "Key" plays no part.
  const auto firefox_key = ParseRequestHead(kFirefoxRequest).Value("Sec-WebSocket-Key");
  ASSERT_TRUE(firefox_key);
  EXPECT_EQ(*firefox_key, "x3JJHMbDL1EzLkh9GBhXDw==");
  // The accept value alone is looked for, as the lines around it were compared in full above.
  EXPECT_NE(BuildHandshakeResponse(*firefox_key).find("HSmrc0sMlYUkAGmm5OPpG2HaGWk="), std::string::npos);
}

TEST(Handshake, RolesComeFromTheRequestTargetOnly) {
  struct Case {
    const char* target;
    bool pc, sign;
  };
  // A role is found by a case-sensitive search anywhere in the target: "/pcview" counts as pc,
  // "/x/pc/sign" has both roles and "/PC" has none.
  const Case cases[] = {
      {"/pc", true, false},      {"/pc?id=1", true, false}, {"/pcview", true, false},
      {"/PC", false, false},     {"/sign", false, true},    {"/x/pc/sign", true, true},
      {"/", false, false},
  };
  for (const auto& c : cases) {
    const Roles roles = RolesOf(c.target);
    EXPECT_EQ(roles.pc, c.pc) << c.target;
    EXPECT_EQ(roles.sign, c.sign) << c.target;
  }
  EXPECT_EQ(ParseRequestHead(kFirefoxRequest).target, "/sign?id=3");
  // A "/pc" in a header (a cookie, say) makes no role.
  const std::string with_cookie = "GET /sign HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: page=/pc\r\n\r\n";
  // The parsed target is just "/sign", so the cookie's text never reaches RolesOf.
  EXPECT_FALSE(RolesOf(ParseRequestHead(with_cookie).target).pc);
}

TEST(Handshake, AcceptsOnlyLoopbackHosts) {
  struct Case {
    const char* host;
    bool allowed;
  };
  // The host must match as a whole, in any case, with an optional port of digits. A loopback name
  // that is only the start of a longer name fails, and so does "12001x" as a port.
  const Case cases[] = {
      {"127.0.0.1", true},         {"127.0.0.1:12001", true}, {"localhost", true},
      {"LOCALHOST:12001", true},   {"[::1]", true},           {"[::1]:12001", true},
      {"evil.example", false},     {"localhost.evil.example", false}, {"127.0.0.1.nip.io", false},
      {"192.168.1.5:12001", false}, {"localhost:12001x", false}, {"", false},
  };
  for (const auto& c : cases) {
    const std::string request = std::string("GET /pc HTTP/1.1\r\nHost: ") + c.host + "\r\n\r\n";
    EXPECT_EQ(HostIsLoopback(ParseRequestHead(request)), c.allowed) << c.host;
  }
  // A missing Host is refused like an empty one. Two Hosts are refused even though the first is
  // loopback, so the result does not hang on which one is read.
  EXPECT_FALSE(HostIsLoopback(ParseRequestHead("GET /pc HTTP/1.1\r\nUpgrade: websocket\r\n\r\n")));
  EXPECT_FALSE(HostIsLoopback(ParseRequestHead("GET /pc HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n")));
}

TEST(Handshake, TheWholeRequestIsBoundedExactly) {
  const std::string head = "GET /pc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
  // The 4 is the closing CRLF CRLF. `head` has 42 bytes, so a size of 16384 takes 16338 bytes of
  // padding; a size below 46 would wrap around, as the subtraction is unsigned.
  const auto request_of = [&](std::size_t size) {  // a whole request of exactly `size` bytes
    return head + std::string(size - head.size() - 4, 'p') + "\r\n\r\n";
  };
  constexpr std::size_t kMax = kMaxOpeningRequestBytes;
  // Pins the limit itself at 16384 bytes; the checks below are relative to kMax and would hold for
  // another limit as well.
  EXPECT_EQ(kMax, 16u * 1024);
  EXPECT_EQ(OpeningRequestLength(request_of(kMax), kMax), kMax);
  // The literal is split because "f" is a hex digit and would otherwise be read as part of \x85.
  // The result stays kMax, not kMax + 7.
  EXPECT_EQ(OpeningRequestLength(request_of(kMax) + "\x81\x85" "frame", kMax), kMax);  // frames behind it stay apart
  EXPECT_EQ(OpeningRequestLength(request_of(kMax + 1), kMax), SIZE_MAX);
  // These kMax bytes stop just before the final line feed, so the limit is used up with the end
  // still missing. One byte less of a request that fits gives 0, meaning more must be read.
  EXPECT_EQ(OpeningRequestLength(request_of(kMax + 1).substr(0, kMax), kMax), SIZE_MAX);  // cannot end in time
  EXPECT_EQ(OpeningRequestLength(request_of(kMax).substr(0, kMax - 1), kMax), 0u);        // may still end
  EXPECT_EQ(OpeningRequestLength("", kMax), 0u);
}

TEST(Handshake, OnlyAnUpgradeToWebSocketIsTakenForOne) {
  // Upgrade is read as a comma-separated list whose items are trimmed and compared whole without
  // case, so "websockets" does not match.
  const struct {
    const char* headers;
    bool websocket;
  } cases[] = {
      {"Upgrade: websocket\r\n", true},
      {"upgrade:WebSocket\r\n", true},
      {"Upgrade: h2c, websocket\r\n", true},
      {"Upgrade:  websocket , foo\r\n", true},
      {"Upgrade: h2c\r\n", false},
      {"Upgrade: websockets\r\n", false},
      {"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", false},  // a key alone asks for no upgrade
      {"X-Upgrade: websocket\r\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // These requests have no Connection or version header, so the true rows show that
    // AsksForWebSocket does not require them; CheckUpgrade does.
    EXPECT_EQ(AsksForWebSocket(ParseRequestHead(UpgradeRequestWith(c.headers))), c.websocket) << c.headers;
  }
}

TEST(Handshake, BrowsersRequestsPassEveryCheck) {
  for (const char* request : {kChromiumRequest, kFirefoxRequest}) {
    const UpgradeVerdict verdict = CheckUpgrade(ParseRequestHead(request));
    EXPECT_EQ(verdict.status, 101) << verdict.cause;
  }
}

// Each row changes one thing of a browser's request; the cause must name what is wrong.
TEST(Handshake, ARequestAgainstTheRulesIsRefusedWithItsCauseNamed) {
  const std::string good_headers =
      "Host: 127.0.0.1:12001\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  // Cuts from the header's name through its CRLF, hence the + 2. The name must occur in
  // good_headers, or erase throws std::out_of_range.
  const auto without = [&](const std::string& header) {
    std::string headers = good_headers;
    const std::size_t at = headers.find(header);
    return headers.erase(at, headers.find("\r\n", at) + 2 - at);
  };
  struct Case {
    std::string request;
    int status;
    const char* cause;  // a part of the cause
  };
  // Repetition is told apart from a wrong value: a second Host gives 400 but a single foreign one
  // 403, and a second version gives 400 but a single "8" gives 426. The key ending in "ZR=="
  // differs from the good one only in its last letter, which sets a bit that 16 bytes leave
  // unused.
  const Case cases[] = {
      {"GET /pc HTTP/1.1\r\n" + good_headers + "Host: evil.example\r\n", 400, "Host header is given more than once"},
      {"GET /pc HTTP/1.1\r\n" + good_headers + "Origin: https://a.example\r\nOrigin: https://b.example\r\n", 400,
       "Origin header"},
      {"GET /pc HTTP/1.1\r\n" + good_headers + "Sec-WebSocket-Origin: a\r\nsec-websocket-origin: b\r\n", 400,
       "Sec-WebSocket-Origin header"},
      {"GET /pc HTTP/1.1\r\n" + good_headers + "Sec-WebSocket-Key: x3JJHMbDL1EzLkh9GBhXDw==\r\n", 400,
       "Sec-WebSocket-Key header is given more than once"},
      {"GET /pc HTTP/1.1\r\n" + good_headers + "Sec-WebSocket-Version: 8\r\n", 400, "Sec-WebSocket-Version header"},
      {"POST /pc HTTP/1.1\r\n" + good_headers, 400, "the method is POST"},
      {"GET /pc HTTP/1.0\r\n" + good_headers, 400, "HTTP/1.0, not HTTP/1.1"},
      {"GET /pc HTTP/1.1\r\n" + without("Host:"), 400, "no Host header"},
      {"GET /pc HTTP/1.1\r\n" + without("Connection:") + "Connection: keep-alive\r\n", 400, "does not name upgrade"},
      {"GET /pc HTTP/1.1\r\n" + without("Sec-WebSocket-Key:"), 400, "no Sec-WebSocket-Key"},
      {"GET /pc HTTP/1.1\r\n" + without("Sec-WebSocket-Key:") + "Sec-WebSocket-Key: c2hvcnQ=\r\n", 400,
       "not 16 bytes"},
      {"GET /pc HTTP/1.1\r\n" + without("Sec-WebSocket-Key:") + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZR==\r\n", 400,
       "not 16 bytes"},
      {"GET /pc HTTP/1.1\r\n" + without("Host:") + "Host: evil.example\r\n", 403, "another computer: \"evil.example\""},
      {"GET /pc HTTP/1.1\r\n" + without("Sec-WebSocket-Version:") + "Sec-WebSocket-Version: 8\r\n", 426, "\"8\""},
      {"GET /pc HTTP/1.1\r\n" + without("Sec-WebSocket-Version:"), 426, "(none)"},
      {"GET /pc HTTP/1.1\r\n" + good_headers + "Bad Header: x\r\n", 400, "header line 7"},
      {"GET /pc HTTP/1.1\r\n" + good_headers + " folded\r\n", 400, "header line 7"},
      {"GET /pc HTTP/1.1\r\n" + good_headers + "X-Note: a\x01b\r\n", 400, "control character"},
      {"GET pc HTTP/1.1\r\n" + good_headers, 400, "request line"},
      {"get /pc HTTP/1.1\r\n" + good_headers, 400, "request line"},
  };
  for (const Case& c : cases) {
    // Adds the blank line that the rows leave out.
    const UpgradeVerdict verdict = CheckUpgrade(ParseRequestHead(c.request + "\r\n"));
    EXPECT_EQ(verdict.status, c.status) << c.request;
    EXPECT_NE(verdict.cause.find(c.cause), std::string::npos) << verdict.cause;
  }
  // Repeated list headers read as one list, as HTTP reads them: the upgrade may be named in either.
  const RequestHead split = ParseRequestHead("GET /pc HTTP/1.1\r\n" + without("Connection:") +
                                             "Connection: keep-alive\r\nConnection: Upgrade\r\n\r\n");
  EXPECT_EQ(CheckUpgrade(split).status, 101);
  // The values are joined in the order they came, with a comma and a space, and the name is found
  // in lower case too.
  EXPECT_EQ(split.Value("connection"), "keep-alive, Upgrade");
}

}  // namespace
}  // namespace vantrel::transport
