/*
 * Converts short texts between UTF-8, GBK and the locale's code set and compares the resulting
 * bytes. Input that cannot be converted must come out as the replacement character passed in, here
 * '?', rather than fail the call. Later tests repeat conversions on one thread and on several at
 * once, so that state kept between calls would show as wrong bytes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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

TEST(CodeSet, AThreadsKeptConverterStartsAfreshAfterAnInvalidSequence) {
  // The same thread's descriptor is reused: what an earlier text broke must not reach the next.
  for (int i = 0; i < 3; ++i) {
    // These are the first two of the three bytes of 异; together they give one '?', not one per
    // byte.
    EXPECT_EQ(platform::ConvertCodeSet("UTF-8", "GBK", "\xE5\xBC", '?'), "?");  // cut short
    EXPECT_EQ(platform::ConvertCodeSet("UTF-8", "GBK", "异常", '?'), "\xD2\xEC\xB3\xA3");
  }
}

TEST(CodeSet, ThreadsConvertAtTheSameTime) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 500; ++i) {
        // Valid text and a stray byte share one input, so each round also takes the error path
        // while other threads convert.
        if (platform::ConvertCodeSet("UTF-8", "GBK", "断开 a\x80", '?') != "\xB6\xCF\xBF\xAA a?") ++wrong;
        if (platform::ConvertCodeSet("GBK", "UTF-8", "\xD2\xEC\xB3\xA3", '?') != "异常") ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST(CodeSet, Utf8LocaleTextPassesUnchangedButInvalidBytesStillBecomeQuestionMarks) {
  if (std::string(platform::AnsiCodeSet()) != "UTF-8") GTEST_SKIP() << "locale code set " << platform::AnsiCodeSet();
  EXPECT_EQ(platform::Utf8ToAnsi("异常 ok"), "异常 ok");
  // The explicit length, 6 bytes of text, the NUL and 4 of tail, carries the NUL into the call; a
  // plain literal would already end there.
  EXPECT_EQ(platform::AnsiToUtf8(std::string_view("断开\0tail", 11)), "断开");
  // Overlong, surrogate, lone continuation, cut short.
  for (const char* invalid : {"a\xC0\xAFz", "a\xED\xA0\x80z", "a\x80z", "a\xE5\xBC"}) {
    const std::string converted = platform::Utf8ToAnsi(invalid);
    EXPECT_NE(converted, invalid);
    EXPECT_NE(converted.find('?'), std::string::npos) << invalid;
  }
}

TEST(FixedText, IsWrittenInTheLocalesCodeSet) {
  EXPECT_EQ(platform::FixedText("异常"), platform::ConvertCodeSet("UTF-8", platform::AnsiCodeSet(), "异常", '?'));
}

}  // namespace
}  // namespace vantrel
