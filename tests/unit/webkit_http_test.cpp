#include <gtest/gtest.h>

#include <string>

#include "webkit/http_responder.h"
#include "webkit/web_files.h"

namespace vantrel::webkit {
namespace {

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
}  // namespace vantrel::webkit
