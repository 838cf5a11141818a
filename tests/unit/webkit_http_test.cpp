/*
 * Checks the kit's HTTP answers as whole response strings, with no socket. Each test builds a raw
 * request head, parses it with ParseRequestHead and passes it to AnswerHttpRequest, then looks for
 * the status line, headers or body text. The built-in files are also looked up directly through
 * FindWebFile.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webkit/http_responder.h"
#include "webkit/web_files.h"

namespace vantrel::webkit {
namespace {

TEST(HttpResponder, EveryPathOfTheKitHasItsFileBuiltIn) {
  for (const char* path : {"/", "/demo.js", "/demo.css", "/sign.html", "/sign.js", "/sign.css", "/vantrel.js", "/vantrel.d.ts"}) {
    const std::string response =
        AnswerHttpRequest(ParseRequestHead(std::string("GET ") + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    // rfind with position 0 can match only at the start, so this tests a prefix without searching
    // the whole response.
    EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << path;
  }
  // Looked up without the leading slash that the request path carries.
  const WebFile* client = FindWebFile("vantrel.js");
  ASSERT_NE(client, nullptr);
  EXPECT_NE(client->text().find("export async function connect"), std::string::npos);
  EXPECT_EQ(FindWebFile("missing.js"), nullptr);
}

// The version document names in CORS only the origin the reader hands back; without a reader, none.
TEST(HttpResponder, VersionDocumentIsReadableByTheOriginsTheReaderNames) {
  const VersionReader reader = [](const std::string& origin) -> std::optional<std::string> {
    if (origin == "https://counter.example") return origin;
    return std::nullopt;
  };
  const auto answer = [](const char* origin, const VersionReader& version_reader) {
    return AnswerHttpRequest(ParseRequestHead(std::string("GET /version.json HTTP/1.1\r\nHost: 127.0.0.1:12001\r\nOrigin: ") + origin +
                                 "\r\n\r\n"),
                             version_reader);
  };
  const std::string allowed = answer("https://counter.example", reader);
  EXPECT_EQ(allowed.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(allowed.find("\r\nAccess-Control-Allow-Origin: https://counter.example\r\n"), std::string::npos);
  EXPECT_NE(allowed.find("\"protocol\":1}"), std::string::npos);
  // One origin the reader turns down, and the accepted origin with an empty reader: both still get
  // 200, only without the CORS header. Vary stays, so that a cache doesn't hand one origin's
  // answer to another.
  for (const std::string& refused : {answer("https://other.example", reader), answer("https://counter.example", {})}) {
    EXPECT_EQ(refused.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(refused.find("\r\nVary: Origin\r\n"), std::string::npos);
    EXPECT_EQ(refused.find("Access-Control-Allow-Origin"), std::string::npos);
  }
}

}  // namespace
}  // namespace vantrel::webkit
