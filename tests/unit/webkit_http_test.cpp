#include <gtest/gtest.h>

#include <string>

#include "transport/http_responder.h"
#include "transport/web_files.h"

namespace vantrel::transport {
namespace {

std::string RequestWith(const std::string& headers) { return "GET /pc HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n"; }

TEST(HttpResponder, OnlyAnUpgradeToWebSocketIsTakenForOne) {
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
  for (const auto& c : cases) EXPECT_EQ(AsksForWebSocket(RequestWith(c.headers)), c.websocket) << c.headers;
}

TEST(HttpResponder, EveryPathOfTheKitHasItsFileBuiltIn) {
  for (const char* path : {"/", "/demo.js", "/demo.css", "/sign.html", "/sign.js", "/sign.css", "/vantrel.js", "/vantrel.d.ts"}) {
    const std::string response = AnswerHttpRequest(std::string("GET ") + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << path;
  }
  const WebFile* client = FindWebFile("vantrel.js");
  ASSERT_NE(client, nullptr);
  EXPECT_NE(client->text().find("export async function connect"), std::string::npos);
  EXPECT_EQ(FindWebFile("missing.js"), nullptr);
}

}  // namespace
}  // namespace vantrel::transport
