#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace vantrel {
namespace {

// The log's fixed words are code page 936 bytes whatever the system's code page.
TEST(FixedText, IsCodePage936OnWindows) {
  EXPECT_EQ(platform::FixedText("异常"), "\xD2\xEC\xB3\xA3");
  EXPECT_EQ(platform::FixedText("断开"), "\xB6\xCF\xBF\xAA");
}

}  // namespace
}  // namespace vantrel
