#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/codepage_posix.h"

namespace vantrel {
namespace {

TEST(CodeSet, GbkConversionMatchesCodePage936) {
  EXPECT_EQ(platform::ConvertCodeSet("UTF-8", "GBK", "异常", '?'), "\xD2\xEC\xB3\xA3");
  EXPECT_EQ(platform::ConvertCodeSet("GBK", "UTF-8", "\xB6\xCF\xBF\xAA", '?'), "断开");
}

TEST(CodeSet, UnconvertibleAndInvalidInputBecomesQuestionMarks) {
  // An emoji has no GBK form; a lone continuation byte is no UTF-8 at all.
  EXPECT_EQ(platform::ConvertCodeSet("UTF-8", "GBK", "a\xF0\x9F\x98\x80z", '?'), "a?z");
  EXPECT_EQ(platform::ConvertCodeSet("UTF-8", "GBK", "a\x80z", '?'), "a?z");
}

TEST(FixedText, IsWrittenInTheLocalesCodeSet) {
  EXPECT_EQ(platform::FixedText("异常"), platform::ConvertCodeSet("UTF-8", platform::AnsiCodeSet(), "异常", '?'));
}

}  // namespace
}  // namespace vantrel
