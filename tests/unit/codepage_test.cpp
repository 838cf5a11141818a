/*
 * Checks the conversions between UTF-8 and the ANSI code page that hold on either platform.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace vantrel {
namespace {

TEST(CodePage, AsciiPassesBothWaysUnchanged) {
  const std::string text = R"({"PiboExtendUrl":"file:///C:/pad/index.html?x=1"})";
  EXPECT_EQ(platform::Utf8ToAnsi(text), text);
  EXPECT_EQ(platform::AnsiToUtf8(text), text);
}

TEST(CodePage, ChineseTextRoundTripsThroughTheAnsiCodePage) {
  const std::string utf8 = "签名板 张三";
  // Holds only where the ANSI code page has these characters.
  EXPECT_EQ(platform::AnsiToUtf8(platform::Utf8ToAnsi(utf8)), utf8);
}

TEST(CodePage, AnsiToUtf8StopsAtTheFirstNul) {
  // The length 5 keeps the NUL and "cd" in the string, so the conversion itself has to stop.
  EXPECT_EQ(platform::AnsiToUtf8(std::string("ab\0cd", 5)), "ab");
}

}  // namespace
}  // namespace vantrel
