#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/ini_value.h"
#include "common/log.h"
#include "platform/process.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

platform::LocalTime At(int day, int hour, int minute, int second, int ms) {
  return {2024, 12, day, hour, minute, second, ms};
}

TEST(LogLine, HasTagTimeAndTextAndCrLf) {
  EXPECT_EQ(log_detail::FormatLine("Error", At(10, 9, 5, 7, 42), "Failed to start the service automatically"),
            "Error: 09:05:07:042 Failed to start the service automatically\r\n");
  // The received-message tag already ends in ": " and gets a second one.
  EXPECT_EQ(log_detail::FormatLine(kTagReceived, At(10, 14, 2, 33, 118), "PiboCloseCamera"),
            "recv message: : 14:02:33:118 PiboCloseCamera\r\n");
  // Percent signs are ordinary characters; an empty text leaves the prefix alone.
  EXPECT_EQ(log_detail::FormatLine("t", At(10, 0, 0, 0, 0), "%d %s %n"), "t: 00:00:00:000 %d %s %n\r\n");
  EXPECT_EQ(log_detail::FormatLine("t", At(10, 1, 2, 3, 4), ""), "t: 01:02:03:004 \r\n");
}

TEST(LogLine, ControlCharactersAreEscapedSoNoTextStartsALineOfItsOwn) {
  struct Case {
    std::string text, written;
  };
  const Case cases[] = {
      // A page's attempt to forge a line of its own.
      {"x\r\nError: 09:00:00:000 forged", "x\\r\\nError: 09:00:00:000 forged"},
      {"a\nb", "a\\nb"},
      {std::string("\0\x01\t\x1B[2J\x1F\x7F", 9), "\\x00\\x01\\x09\\x1B[2J\\x1F\\x7F"},
      // Bytes of the code page's characters (here code page 936 "断开") and the backslash stay.
      {"\xB6\xCF\xBF\xAA \\r", "\xB6\xCF\xBF\xAA \\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log_detail::FormatLine("t", At(10, 0, 0, 0, 0), c.text), "t: 00:00:00:000 " + c.written + "\r\n");
  }
}

TEST(LogLine, MessagesAreLoggedUpTo4KiBWithTheirSize) {
  const std::string megabyte(1 << 20, 'm');
  EXPECT_EQ(log_detail::ShortenedMessage(megabyte), std::string(4096, 'm') + " ... (1048576 bytes)");
  const std::string exact(4096, 'e');
  EXPECT_EQ(log_detail::ShortenedMessage(exact), exact);
  EXPECT_EQ(log_detail::ShortenedMessage(exact + "f"), exact + " ... (4097 bytes)");
}

TEST(LogLine, MessageLimitSetting) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {nullptr, 64ull << 20}, {"", 64ull << 20}, {"abc", 64ull << 20}, {"-1", 64ull << 20}, {"1.5", 64ull << 20},
      {"1", 1ull << 20},      {"0", 0},          {"4096", 4096ull << 20},
      {"99999999999999999999999", std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& [setting, limit] : cases) {
    EXPECT_EQ(log_detail::MessageLimitFromSetting(setting), limit) << (setting ? setting : "unset");
  }
}

TEST(LogRetention, KeepDaysSetting) {
  const std::pair<std::optional<std::string>, std::pair<int, bool>> cases[] = {
      {std::nullopt, {365, true}}, {"30", {30, true}},     {"0", {0, true}},         {"", {365, false}},
      {"-1", {365, false}},        {"ten", {365, false}},  {"9999999", {365, false}},
  };
  for (const auto& [setting, expected] : cases) {
    bool valid = false;
    EXPECT_EQ(log_detail::KeepDaysFromSetting(setting, valid), expected.first) << setting.value_or("absent");
    EXPECT_EQ(valid, expected.second) << setting.value_or("absent");
  }
}

TEST(LogRetention, OnlyDailyFilesOlderThanTheKeptDaysExpire) {
  const platform::LocalTime today{2025, 3, 1, 0, 0, 0, 0};
  const std::tuple<const char*, int, bool> cases[] = {
      {"2025_03_01.txt", 1, false},  // today's, never
      {"2025_02_28.txt", 1, true},   {"2025_02_28.txt", 2, false},
      {"2024_03_01.txt", 365, true}, {"2024_03_02.txt", 365, false},  // 2024 was a leap year
      {"2000_01_01.txt", 0, false},  // 0 keeps all
      {"2025_03_02.txt", 1, false},  // a later date (the clock was set back)
      {"2020_13_01.txt", 1, false},  {"2020_01_01.log", 1, false},  {"notes.txt", 1, false},
      {"Vantrel_crash_2020_01_01_000000.dmp", 1, false},
  };
  for (const auto& [name, keep_days, expired] : cases) {
    EXPECT_EQ(log_detail::IsExpiredDailyFile(name, today, keep_days), expired) << name << " " << keep_days;
  }
}

TEST(IniValue, FindsTheKeyOfItsSectionIgnoringCaseBlanksAndComments) {
  const std::string text =
      "\xEF\xBB\xBF; comment\r\n[Origins]\r\nkeep_days=1\r\n[ log ]\r\n# keep_days=2\r\n  KEEP_DAYS = 30 \r\n[Other]\r\n";
  EXPECT_EQ(IniValue(text, "Log", "keep_days"), "30");
  EXPECT_EQ(IniValue(text, "Log", "missing"), std::nullopt);
  EXPECT_EQ(IniValue("keep_days=5\n", "Log", "keep_days"), std::nullopt);  // outside any section
}

class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unique per run: test programs of other builds may run at the same time.
    dir_ = fs::temp_directory_path() /
           ("vantrel-log-test-" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Day(int day) { return ReadAll(dir_ / "log" / ("2024_12_" + std::to_string(day) + ".txt")); }
  fs::path dir_;
};

using Kind = log_detail::DailyLog::Kind;

TEST_F(LogFolder, OneFilePerDayInALogFolderThatIsMadeAgainWhenMissing) {
  log_detail::DailyLog log(dir_.string(), log_detail::kDefaultMessageLimit);
  EXPECT_TRUE(log.Write(Kind::Always, "Error", "late", At(10, 23, 59, 59, 999)));
  EXPECT_TRUE(log.Write(Kind::Message, kTagReceived, "early", At(11, 0, 0, 0, 0)));
  EXPECT_EQ(Day(10), "Error: 23:59:59:999 late\r\n");
  EXPECT_EQ(Day(11), "recv message: : 00:00:00:000 early\r\n");

  // The folder removed while the day's file is open: the next file brings it back.
  log.Close();
  fs::remove_all(dir_ / "log");
  EXPECT_TRUE(log.Write(Kind::Always, TagFault(), "again", At(12, 8, 0, 0, 1)));
  EXPECT_EQ(Day(12), TagFault() + ": 08:00:00:001 again\r\n");
}

TEST_F(LogFolder, AFileOfEarlierRunsIsAppendedTo) {
  {
    log_detail::DailyLog first(dir_.string(), log_detail::kDefaultMessageLimit);
    first.Write(Kind::Always, "a", "1", At(13, 1, 0, 0, 0));
  }
  log_detail::DailyLog second(dir_.string(), log_detail::kDefaultMessageLimit);
  second.Write(Kind::Always, "b", "2", At(13, 2, 0, 0, 0));
  EXPECT_EQ(Day(13), "a: 01:00:00:000 1\r\nb: 02:00:00:000 2\r\n");
}

TEST_F(LogFolder, ExpiredDailyFilesGoAtTheFirstLineAndAtEachNewDay) {
  fs::create_directories(dir_ / "log");
  for (const char* name : {"2024_12_01.txt", "2024_12_08.txt", "2024_12_09.txt", "keep.txt"}) {
    std::ofstream(dir_ / "log" / name) << "old";
  }
  log_detail::DailyLog log(dir_.string(), log_detail::kDefaultMessageLimit, 2);
  log.Write(Kind::Always, "a", "1", At(10, 1, 0, 0, 0));
  EXPECT_FALSE(fs::exists(dir_ / "log" / "2024_12_01.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "log" / "2024_12_08.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "log" / "2024_12_09.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "log" / "keep.txt"));
  log.Write(Kind::Always, "b", "2", At(11, 0, 0, 0, 0));  // a new day
  EXPECT_FALSE(fs::exists(dir_ / "log" / "2024_12_09.txt"));
  EXPECT_EQ(Day(10), "a: 01:00:00:000 1\r\n");
  EXPECT_EQ(Day(11), "b: 00:00:00:000 2\r\n");
}

TEST_F(LogFolder, NestedMissingFoldersAreCreated) {
  const fs::path nested = dir_ / "a" / "b";
  log_detail::DailyLog log(nested.string(), log_detail::kDefaultMessageLimit);
  EXPECT_TRUE(log.Write(Kind::Always, "x", "y", At(12, 1, 1, 1, 1)));
  EXPECT_TRUE(fs::exists(nested / "log" / "2024_12_12.txt"));
}

TEST_F(LogFolder, MessageLinesStopAtTheLimitWithOneLineSayingSoWhileOtherLinesGoOn) {
  // Lines of 40 bytes: "recv message: : 10:00:00:000 " is 29 bytes, the text 9, CR LF 2.
  log_detail::DailyLog log(dir_.string(), 100);
  EXPECT_TRUE(log.Write(Kind::Message, kTagReceived, "message 1", At(14, 10, 0, 0, 0)));
  EXPECT_TRUE(log.Write(Kind::Message, kTagReceived, "message 2", At(14, 10, 0, 0, 0)));
  EXPECT_FALSE(log.Write(Kind::Message, kTagReceived, "message 3", At(14, 10, 0, 0, 0)));
  EXPECT_FALSE(log.Write(Kind::Message, kTagReceived, "message 4", At(14, 10, 0, 0, 0)));
  EXPECT_FALSE(log.Write(Kind::Message, kTagReceived, "", At(14, 10, 0, 0, 0)));  // a line that would still fit
  EXPECT_TRUE(log.Write(Kind::Always, "error: ", "ReadFile failed", At(14, 10, 0, 0, 1)));
  EXPECT_TRUE(log.Write(Kind::Always, kTagReceived, TextDisconnect(), At(14, 10, 0, 0, 2)));

  const std::string day = Day(14);
  EXPECT_NE(day.find(" message 2\r\n"), std::string::npos);
  EXPECT_EQ(day.find("message 3"), std::string::npos);
  EXPECT_EQ(day.find("message 4"), std::string::npos);
  const std::string note = "log: 10:00:00:000 the day's file has reached";
  const auto at = day.find(note);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(day.find("the day's file has reached", at + note.size()), std::string::npos);  // said once
  EXPECT_NE(day.find("error: : 10:00:00:001 ReadFile failed\r\n"), std::string::npos);
  EXPECT_NE(day.find(TextDisconnect() + "\r\n"), std::string::npos);

  // The next day's file takes messages again.
  EXPECT_TRUE(log.Write(Kind::Message, kTagReceived, "message 5", At(15, 0, 0, 0, 0)));
  EXPECT_EQ(Day(15), "recv message: : 00:00:00:000 message 5\r\n");
}

TEST_F(LogFolder, LinesOfManyThreadsNeverMix) {
  log_detail::DailyLog log(dir_.string(), log_detail::kDefaultMessageLimit);
  constexpr int kThreads = 8, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      const std::string text = "thread " + std::to_string(t) + " " + std::string(100 + 37 * t, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) log.Write(Kind::Message, kTagReceived, text, At(16, 12, 0, 0, 0));
    });
  }
  for (auto& thread : threads) thread.join();
  std::istringstream lines(Day(16));
  std::map<std::string, int> counts;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    ++counts[line];
  }
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [line, count] : counts) EXPECT_EQ(count, kLines) << line.substr(0, 40);
}

}  // namespace
}  // namespace vantrel
