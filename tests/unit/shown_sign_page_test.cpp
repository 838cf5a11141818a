// The mark the service gives the kit's pad sample when it opens it on the pad's screen.
#include <gtest/gtest.h>

#include <string>

#include "common/shown_sign_page.h"

namespace vantrel {
namespace {

// The mark's value in a marked address or request target.
std::string MarkIn(const std::string& text) {
  // This is a plain text search that takes the first "shown=" anywhere, also inside a longer name.
  // It is enough for the addresses used here.
  const std::size_t at = text.find("shown=");
  if (at == std::string::npos) return {};
  // The value starts after the six characters of "shown=" and ends before "&" or "#". If neither
  // follows, the position is npos, the length is larger than what is left, and substr stops at the
  // end of the text.
  return text.substr(at + 6, text.find_first_of("&#", at) - (at + 6));
}

TEST(ShownSignPage, OnlyTheKitsPadSampleIsMarkedAndTheRestOfItsAddressStays) {
  // The mark is read once and then expected in every marked address below, so the service must
  // give the same one on each call within a process.
  const std::string mark = MarkIn(MarkIfKitSignPage("http://127.0.0.1:12001/sign.html"));
  ASSERT_EQ(mark.size(), 32u);
  EXPECT_EQ(mark.find_first_not_of("0123456789abcdef"), std::string::npos);

  // The mark goes last in the query and before the fragment, while keys without a value, such as
  // "b", stay. A "?" behind the "#" belongs to the fragment and starts no query. Scheme and host
  // match in any case, but the path must match exactly, and so must the port: 120010 only begins
  // like 12001.
  const struct {
    const char* url;
    const char* marked;  // with M for the mark; nullptr: left as it is
  } cases[] = {
      {"http://127.0.0.1:12001/sign.html", "http://127.0.0.1:12001/sign.html?shown=M"},
      {"HTTP://LocalHost:12001/sign.html", "HTTP://LocalHost:12001/sign.html?shown=M"},
      {"http://127.0.0.1:12001/sign.html?a=1&b#top", "http://127.0.0.1:12001/sign.html?a=1&b&shown=M#top"},
      {"http://127.0.0.1:12001/sign.html#x?y", "http://127.0.0.1:12001/sign.html?shown=M#x?y"},
      // A mark the page gave itself is not the service's.
      {"http://127.0.0.1:12001/sign.html?shown=0&a=1&shown", "http://127.0.0.1:12001/sign.html?a=1&shown=M"},
      {"http://127.0.0.1:12001/sign.html?", "http://127.0.0.1:12001/sign.html?shown=M"},
      // Anything else, the kit's other pages and look-alikes included, as it is.
      {"http://127.0.0.1:12001/", nullptr},
      {"http://127.0.0.1:12001/SIGN.HTML", nullptr},
      {"http://127.0.0.1:12001/sign.html/x", nullptr},
      {"http://127.0.0.1/sign.html", nullptr},
      {"http://127.0.0.1:120010/sign.html", nullptr},
      {"https://127.0.0.1:12001/sign.html", nullptr},
      {"http://127.0.0.2:12001/sign.html", nullptr},
      {"http://counter.example/sign.html?shown=1", nullptr},
      {"file:///C:/pad/sign.html", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string expected = c.marked ? c.marked : c.url;
    // Puts the real mark in place of the single M that follows "shown=". Addresses that are to
    // stay as they are skip this.
    if (const std::size_t at = expected.find("shown=M"); c.marked && at != std::string::npos) {
      expected.replace(at + 6, 1, mark);
    }
    EXPECT_EQ(MarkIfKitSignPage(c.url), expected) << c.url;
  }
}

// The mark is taken from the page's address and checked in the request for /sign, the way it
// travels from one to the other.
TEST(ShownSignPage, ASignRequestIsShownOnlyWithTheMarkTheServiceGave) {
  const std::string mark = MarkIn(MarkIfKitSignPage("http://localhost:12001/sign.html"));
  EXPECT_EQ(MarkOfSignRequest("/sign?shown=" + mark), SignPageMark::Shown);
  EXPECT_EQ(MarkOfSignRequest("/sign?x=1&shown=" + mark + "&y"), SignPageMark::Shown);

  EXPECT_EQ(MarkOfSignRequest("/sign"), SignPageMark::None);
  EXPECT_EQ(MarkOfSignRequest("/sign?x=shown"), SignPageMark::None);
  // The key must be "shown" as a whole: a name that merely ends in it counts as no mark, even with
  // the right value.
  EXPECT_EQ(MarkOfSignRequest("/sign?unshown=" + mark), SignPageMark::None);

  // A "shown" key that does not hold exactly the one mark is Forged, not None: empty, without "=",
  // one character short or one too many. Two of them are refused in either order, so a right one
  // cannot cover for a wrong one.
  for (const std::string& forged : {std::string("/sign?shown="), std::string("/sign?shown"),
                                    "/sign?shown=" + mark.substr(1), "/sign?shown=" + mark + "0",
                                    "/sign?shown=0&shown=" + mark, "/sign?shown=" + mark + "&shown=0"}) {
    EXPECT_EQ(MarkOfSignRequest(forged), SignPageMark::Forged) << forged;
  }
}

TEST(ShownSignPage, TheKitsOriginIsItsLoopbackAddressOnItsPort) {
  EXPECT_TRUE(IsKitOrigin("http://127.0.0.1:12001"));
  EXPECT_TRUE(IsKitOrigin("http://localhost:12001"));
  // Scheme, host and port must all fit. The IPv6 loopback address is not taken for the kit's, nor
  // is the "null" a browser sends for an opaque origin.
  for (const char* other : {"http://127.0.0.1", "https://127.0.0.1:12001", "http://127.0.0.1:8080", "http://[::1]:12001",
                            "https://counter.example", "null", ""}) {
    EXPECT_FALSE(IsKitOrigin(other)) << other;
  }
}

}  // namespace
}  // namespace vantrel
