/*
 * Checks the log from the text of one line up to whole daily files. Formatting, settings and
 * expiry are plain functions; the LogFolder tests write through DailyLog into a temporary folder
 * and read the files back. Time is passed in with each call, so the end of a minute or a day needs
 * no waiting. RepeatedLines knows no file: it hands its lines to a callback, which a test collects
 * or passes on to DailyLog. The order of writes matters there, because sizes, notes and left-out
 * counts belong to the current day's file.
 */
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
#include "common/log_repeats.h"
#include "common/log_text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "protocol/command_log.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vantrel {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  // Binary, so that CR LF reaches the comparison unchanged on Windows. A file that cannot be
  // opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Year and month are fixed to December 2024, which the file names in LogFolder::Day rely on.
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
  // The size is added only when something was cut: 4096 bytes stay bare, and one more brings the
  // suffix with the full count of 4097.
  EXPECT_EQ(log_detail::ShortenedMessage(exact + "f"), exact + " ... (4097 bytes)");
}

TEST(LogLine, OutsideTextsAreCutToAReadableLengthWithTheirSize) {
  const std::string host = "https://" + std::string(10240, 'a') + ".example";
  // 8 bytes of scheme, 10240 letters and 8 of ending make the 10256. The number is the size of the
  // original text, not of what is shown.
  EXPECT_EQ(Printable(host), host.substr(0, 200) + " ... (10256 bytes)");
  // Escapes count as the characters they are written with, and are never cut in two.
  EXPECT_EQ(Printable(std::string(199, 'x') + std::string(100, '\x01')), std::string(199, 'x') + " ... (299 bytes)");
  // Up to 240 characters are kept whole: cutting would save next to nothing.
  EXPECT_EQ(Printable(std::string(240, 'k')), std::string(240, 'k'));
  // In the mixed case above, the 199 letters plus one escape of 4 characters would make 203, past
  // the 200 that are kept, so the escape is left out whole.
  EXPECT_EQ(Printable(std::string(241, 'k')), std::string(200, 'k') + " ... (241 bytes)");
  // A text made printable once (a quoted header in a refusal) stays as it is.
  const std::string quoted = Quoted(std::string(5000, 'q') + "\n");
  EXPECT_EQ(Printable(quoted), quoted);
  // FormatLine leaves bytes above 0x7F alone as code page characters; Printable escapes them as
  // well.
  EXPECT_EQ(Printable("a\tb\xE4"), "a\\x09b\\xE4");
}

TEST(LogLine, MessageLimitSetting) {
  // The setting counts MiB. Text that is no whole number gives the default of 12, while "0" is a
  // real limit of zero. A number too large for 64 bits ends at the maximum instead of wrapping to
  // a small limit.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {nullptr, 12ull << 20}, {"", 12ull << 20}, {"abc", 12ull << 20}, {"-1", 12ull << 20}, {"1.5", 12ull << 20},
      {"1", 1ull << 20},      {"0", 0},          {"4096", 4096ull << 20},
      {"99999999999999999999999", std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& [setting, limit] : cases) {
    EXPECT_EQ(log_detail::MessageLimitFromSetting(setting), limit) << (setting ? setting : "unset");
  }
}

TEST(LogRetention, KeepDaysSetting) {
  // The second value says whether the setting was usable. An absent key and a bad text both give
  // 365 days, but only the bad text is marked invalid, so a caller can tell the two apart.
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
  // A file expires once its age in days reaches the kept days: 28 February is one day old on 1
  // March, so it goes with 1 and stays with 2. Names that are not a real date with the .txt ending
  // stay, whatever the number.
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

TEST(LogCommands, SettingAndTheLinesItGives) {
  const std::tuple<std::optional<std::string>, bool, bool> settings[] = {
      {std::nullopt, true, true},         {"whole", true, true},   {"WHOLE", true, true},
      {"without_arguments", false, true}, {"Without_Arguments", false, true},
      {"no", false, false},               {"", false, false},      {"names", false, false},
  };
  for (const auto& [setting, with_arguments, valid_expected] : settings) {
    // Starts as the opposite of what is expected, so a function that forgot to set it would fail
    // in either case.
    bool valid = !valid_expected;
    EXPECT_EQ(log_detail::ArgumentsLoggedFromSetting(setting, valid), with_arguments) << setting.value_or("absent");
    EXPECT_EQ(valid, valid_expected) << setting.value_or("absent");
  }
  const std::string title = R"({"method":"PiboSetTitle","param":"Wang 110101198805120019"})";
  // Without arguments, a line may show only the name of a known command. The last text puts other
  // data where the method belongs; it is described by its 48 bytes and not repeated, since a page
  // could otherwise get any text into the log that way.
  const std::pair<std::string, std::string> lines[] = {
      {title, "PiboSetTitle (its argument of 23 bytes is not logged)"},
      {R"({"method":"PiboReadIDCard","param":""})", "PiboReadIDCard"},
      {"Wang 110101198805120019", "(a text of 23 bytes that names no command)"},
      {R"({"method":"Wang 110101198805120019","param":"x"})", "(a text of 48 bytes that names no command)"},
  };
  for (const auto& [text, line] : lines) {
    EXPECT_EQ(protocol::ReceivedMessageForLog(text, false), line) << text;
    EXPECT_EQ(protocol::ReceivedMessageForLog(text, true), text);
  }
  // A large command's line keeps its first 256 bytes and its size, whatever its argument holds.
  const std::string large = R"({"method":"PiboExtendUrl","param":")" + std::string(1 << 20, 'u') + R"("})";
  const std::string cut = protocol::ReceivedMessageForLog(large, true);
  EXPECT_EQ(cut, large.substr(0, 256) + " ... (" + std::to_string(large.size()) + " bytes)");
  // Exactly 256 bytes are kept whole, without a size behind them.
  EXPECT_EQ(protocol::ReceivedMessageForLog(large.substr(0, 256), true), large.substr(0, 256));
}

TEST(LogRepeats, ACrowdOfRepeatsIsWrittenOnceAMinuteWithItsCount) {
  using Clock = RepeatedLines::Clock;
  std::vector<std::string> lines;
  RepeatedLines repeats([&](std::string_view tag, std::string_view text) {
    lines.push_back(std::string(tag) + ": " + std::string(text));
  });
  const Clock::time_point start{};
  const auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
  const std::string refused = "refused https://evil.example: deny";
  repeats.Note("origin", refused, at(0));
  // The times run from 0 to 58 s again and again, all inside the minute opened by the first line,
  // so 3000 repeats add nothing to the log yet.
  for (int i = 0; i < 3000; ++i) repeats.Note("origin", refused, at(i % 59));
  EXPECT_EQ(lines, std::vector<std::string>{"origin: " + refused});
  repeats.Note("origin", refused, at(60));  // the minute is over: the count first, then counted anew
  repeats.Note("origin", refused, at(70));
  // The second minute began at 60, so a flush at 119 is too early; the one at 120 tells the two
  // lines noted at 60 and 70.
  repeats.Flush(at(119));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "origin: 3000 more time(s): " + refused);
  repeats.Flush(at(120));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "origin: 2 more time(s): " + refused);
  // A minute without repeats ends the kind: its next line is written at once.
  repeats.Flush(at(180));
  repeats.Note("origin", refused, at(181));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "origin: " + refused);
}

TEST(LogRepeats, ManyKindsAtOnceAreCountedTogetherAndEveryLineIsAccountedFor) {
  using Clock = RepeatedLines::Clock;
  std::vector<std::string> lines;
  RepeatedLines repeats([&](std::string_view, std::string_view text) { lines.emplace_back(text); });
  const Clock::time_point start{};
  constexpr int kOrigins = 5000, kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kOrigins; ++i) {
      // Each origin makes a text, and so a kind, of its own: 5000 kinds, each noted once in each
      // of 3 rounds.
      repeats.Note("origin", "refused https://o" + std::to_string(i) + ".example", start + std::chrono::seconds(round));
    }
  }
  // Only the first kMaxKinds origins get a line at once; the others are merely counted, however
  // new their text is.
  EXPECT_EQ(lines.size(), RepeatedLines::kMaxKinds);
  repeats.Flush(start + std::chrono::seconds(5), true);  // the log's end
  long long told = 0;
  for (const std::string& line : lines) {
    const auto more = line.find(" more ");
    // A line with a count stands for as many lines as the number it starts with, any other for
    // itself. The sum must come to 5000 * 3 = 15000, or a refusal was lost or told twice.
    told += more == std::string::npos ? 1 : std::stoll(line.substr(0, more));
  }
  EXPECT_EQ(told, kOrigins * kRounds);
  // One first line and one count for each kind that was kept, plus a single line for all the kinds
  // that found no place.
  EXPECT_EQ(lines.size(), 2 * RepeatedLines::kMaxKinds + 1);
  EXPECT_EQ(lines.back(), std::to_string((kOrigins - RepeatedLines::kMaxKinds) * kRounds) +
                              " more line(s) of other kinds: too many kinds at once to write each");
}

TEST(IniValue, FindsTheKeyOfItsSectionIgnoringCaseBlanksAndComments) {
  // The key stands three times: under another section, behind a comment sign and in its own
  // section with different case and blanks. Only the last may answer. The text also starts with a
  // UTF-8 byte order mark, which must not hide the first line.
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
  // The day is not padded with a zero, so this finds the files of days 10 to 31 only.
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
    // The inner block ends the first log before the second one opens the same file, as a restart
    // of the service would.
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
  // Two days are kept: on the 10th the file of the 8th is two days old and goes, while that of the
  // 9th is one day old and stays until the first line of the 11th. The file of the 10th is then
  // one day old and must survive.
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
  // Two lines make 80 bytes and a third would make 120, past the limit of 100. From here on the
  // day takes no further message.
  EXPECT_FALSE(log.Write(Kind::Message, kTagReceived, "message 3", At(14, 10, 0, 0, 0)));
  EXPECT_FALSE(log.Write(Kind::Message, kTagReceived, "message 4", At(14, 10, 0, 0, 0)));
  EXPECT_FALSE(log.Write(Kind::Message, kTagReceived, "", At(14, 10, 0, 0, 0)));  // a line that would still fit
  EXPECT_TRUE(log.Write(Kind::Always, "error: ", "ReadFile failed", At(14, 10, 0, 0, 1)));
  // The kind decides, not the tag: this line carries the tag of a received message but is written
  // as Always, so the message limit does not stop it.
  EXPECT_TRUE(log.Write(Kind::Always, kTagReceived, TextDisconnect(), At(14, 10, 0, 0, 2)));

  const std::string day = Day(14);
  EXPECT_NE(day.find(" message 2\r\n"), std::string::npos);
  EXPECT_EQ(day.find("message 3"), std::string::npos);
  EXPECT_EQ(day.find("message 4"), std::string::npos);
  // The note bears the time of the first message that was refused, and its own tag.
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

TEST_F(LogFolder, AFloodStopsShortOfTheReserveThatTheServicesOwnLinesStillUseUpToTheBound) {
  // Messages stop at 100 bytes; the bound is 100 + 10000, and its last 1010 bytes are the reserve.
  log_detail::DailyLog log(dir_.string(), 100, 0, nullptr, 10000);
  int messages = 0, others = 0;
  for (int i = 0; i < 1000; ++i) {
    // Write returns whether the line went into the file, so adding up the results counts the lines
    // written.
    messages += log.Write(Kind::Message, kTagReceived, "message", At(14, 10, 0, 0, 0));
    others += log.Write(Kind::Always, "origin", "refused " + std::to_string(i), At(14, 10, 0, 0, 0));
  }
  // The limit is held against the whole file, not against messages alone: 38 + 32 + 38 = 108 is
  // past 100, so the second message is already refused.
  EXPECT_EQ(messages, 1);  // 38 bytes each, after a line of 32
  EXPECT_GT(others, 100);
  EXPECT_LT(others, 1000);
  const std::string flooded = Day(14);
  EXPECT_LE(flooded.size(), 9090u + 300u);  // the flood's limit, and the line that says so
  // Sizes in the notes are rounded down to whole KiB: 10100 - 1010 = 9090 bytes read as 8 KiB, and
  // the bound of 10100 as 9 KiB.
  EXPECT_NE(flooded.find("log: 10:00:00:000 the day's file has reached 8 KiB: from here on today only the "
                         "service's start, exit, crash, guardian, device host and settings lines are written, in the last 1010 "
                         "bytes kept for them"),
            std::string::npos);
  // The flood has used up the room for Always lines, so even this tag is refused; only
  // Kind::Reserved reaches the last 1010 bytes. The refusal is counted and shows up in the sum
  // further down.
  EXPECT_FALSE(log.Write(Kind::Always, TagFault(), "late", At(14, 10, 0, 0, 1)));
  EXPECT_EQ(Day(14), flooded);

  // The service's own lines go on into the reserve, until the bound itself; that is said once.
  int reserved = 0;
  for (int i = 0; i < 50; ++i) {
    reserved += log.Write(Kind::Reserved, "guardian", "restart " + std::to_string(i), At(14, 10, 0, 0, 2));
  }
  EXPECT_GT(reserved, 10);
  EXPECT_LT(reserved, 50);
  const std::string full = Day(14);
  EXPECT_NE(full.find("guardian: 10:00:00:002 restart 0\r\n"), std::string::npos);
  EXPECT_EQ(full.find("restart 49"), std::string::npos);
  EXPECT_NE(full.find("the day's file is at its bound of 9 KiB: no line is written"), std::string::npos);
  EXPECT_LE(full.size(), 10100u + 300u);
  EXPECT_FALSE(log.Write(Kind::Reserved, "exit", "x", At(14, 10, 0, 0, 3)));

  // At the day's end the old file says how many lines it lacks; the new one takes lines again.
  EXPECT_TRUE(log.Write(Kind::Always, "a", "next day", At(15, 0, 0, 0, 0)));
  // The old file gets its summary from the first write of the next day, hence the time
  // 00:00:00:000. Each bracket adds 1 to what its loop lost: the Always line "late" and the
  // Reserved line "x", both refused after their loops.
  EXPECT_EQ(Day(14).substr(full.size()),
            "log: 00:00:00:000 left out of this file: " + std::to_string(1000 - messages) +
                " received message(s) past the 100 bytes limit, " +
                std::to_string((1000 - others + 1) + (50 - reserved + 1)) +
                " other line(s) past 8 KiB or the bound of 9 KiB\r\n");
  EXPECT_EQ(Day(15), "a: 00:00:00:000 next day\r\n");
  // Closing tells the count too, and only once.
  EXPECT_FALSE(log.Write(Kind::Message, kTagReceived, std::string(200, 'm'), At(15, 0, 0, 0, 1)));
  log.Close();
  log.Close();
  const std::string day15 = Day(15);
  EXPECT_NE(day15.find("left out of this file: 1 received message(s)"), std::string::npos);
  EXPECT_EQ(day15.find("left out of this file"), day15.rfind("left out of this file"));
}

TEST(LogLine, BoundSettingsAndTheDefaultsThatKeepAFloodedDayUnder20MB) {
  constexpr std::uint64_t MiB = 1ull << 20;
  struct Case {
    const char* limit;
    const char* bound;
    std::uint64_t message_limit, room_for_others;
  };
  // Both settings count MiB. A usable bound covers the whole file, so "1" and "20" leave 19 for
  // the other lines; without one they get 6 on top of the message limit. With a bound of 10 and
  // the default 12 for messages, a tenth is set aside for the others and messages stop at 9.
  const Case cases[] = {
      {nullptr, nullptr, 12 * MiB, 6 * MiB}, {"1", nullptr, 1 * MiB, 6 * MiB},  {"1", "x", 1 * MiB, 6 * MiB},
      {"1", "20", 1 * MiB, 19 * MiB},        {"0", "1", 0, 1 * MiB},
      // Too small a bound for the message limit and a reserve: messages stop where the reserve starts.
      {nullptr, "10", 9 * MiB, 1 * MiB},     {"1", "1", MiB - MiB / 10, MiB / 10}, {"5", "0", 0, 0},
  };
  for (const Case& c : cases) {
    const log_detail::LogBounds bounds = log_detail::BoundsFromSettings(c.limit, c.bound);
    EXPECT_EQ(bounds.message_limit, c.message_limit) << (c.limit ? c.limit : "-") << " " << (c.bound ? c.bound : "-");
    EXPECT_EQ(bounds.room_for_others, c.room_for_others) << (c.limit ? c.limit : "-") << " " << (c.bound ? c.bound : "-");
  }
  const log_detail::LogBounds defaults = log_detail::BoundsFromSettings(nullptr, nullptr);
  // 12 MiB and 6 MiB are 18874368 bytes.
  EXPECT_LT(defaults.message_limit + defaults.room_for_others, 20'000'000u);
}

TEST_F(LogFolder, ADayOfTheWorstRefusalFloodLeavesRoomForTheOtherLines) {
  // The default bounds, and no messages. Pages of the longest origin a line shows try 100 times a
  // minute all day, 46 of them taking turns.
  log_detail::DailyLog log(dir_.string(), log_detail::kDefaultMessageLimit);
  platform::LocalTime now = At(20, 0, 0, 0, 0);
  // Takes now by reference, so a count written later in the day bears the simulated time of that
  // moment. The loop has to move now and the time given to Note together.
  RepeatedLines repeats([&](std::string_view tag, std::string_view text) { log.Write(Kind::Always, tag, text, now); });
  const std::string tail = std::string(190, 'a') + " ... (10256 bytes): others=deny in C:\\Vantrel\\Vantrel.ini line 2";
  const RepeatedLines::Clock::time_point start{};
  long long tries = 0;
  for (int minute = 0; minute < 24 * 60; ++minute) {
    now.hour = minute / 60;
    now.minute = minute % 60;
    for (int i = 0; i < 100; ++i, ++tries) {
      // The number runs from 0 + 0 to 39 + 6, which gives the 46 origins. 40 of them appear in any
      // one minute, and the set shifts from minute to minute, so kinds end and begin all day.
      repeats.Note("origin", "refused https://" + std::to_string(i % 40 + minute % 7) + tail,
                   start + std::chrono::minutes(minute) + std::chrono::milliseconds(i));
    }
  }
  EXPECT_TRUE(log.Write(Kind::Always, TagFault(), "still logged", At(20, 23, 59, 59, 999)));
  const std::string day = Day(20);
  EXPECT_LT(day.size(), 10u << 20) << day.size();
  EXPECT_EQ(day.find("the day's file has reached"), std::string::npos);
  // "origin: " takes 8 characters, the time 12 and the blank after it 1, so the text starts at 21.
  EXPECT_EQ(day.find("refused https://0"), 21u);  // the day's first line
  EXPECT_GT(tries, 100000);
}

TEST_F(LogFolder, EveryKindOfLineIsCutAt4KiB) {
  log_detail::DailyLog log(dir_.string(), log_detail::kDefaultMessageLimit);
  EXPECT_TRUE(log.Write(Kind::Always, "error: ", std::string(20000, 'e'), At(16, 1, 0, 0, 0)));
  EXPECT_EQ(Day(16), "error: : 01:00:00:000 " + std::string(4096, 'e') + " ... (20000 bytes)\r\n");
}

#ifndef _WIN32
TEST_F(LogFolder, TheDaysFileIsReadableByItsOwnerOnly) {
  fs::create_directories(dir_ / "log");
  std::ofstream(dir_ / "log" / "2024_12_17.txt") << "an older version's line\r\n";
  ::chmod((dir_ / "log" / "2024_12_17.txt").c_str(), 0644);
  log_detail::DailyLog log(dir_.string(), log_detail::kDefaultMessageLimit);
  // Day 17 has a file that others may read and day 18 has none, so both tightening an existing
  // file and creating a new one are covered.
  for (const int day : {17, 18}) {
    ASSERT_TRUE(log.Write(Kind::Always, "a", "b", At(day, 1, 0, 0, 0)));
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "log" / ("2024_12_" + std::to_string(day) + ".txt")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << day;
  }
}
#endif

TEST_F(LogFolder, LinesOfManyThreadsNeverMix) {
  log_detail::DailyLog log(dir_.string(), log_detail::kDefaultMessageLimit);
  // Together the threads write 862400 bytes, well below the default message limit, so no line is
  // missing because of its size.
  constexpr int kThreads = 8, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      // Each thread has its own letter and length, so a piece of one line inside another gives a
      // text that no thread wrote, and with it a ninth entry in the map below.
      const std::string text = "thread " + std::to_string(t) + " " + std::string(100 + 37 * t, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) log.Write(Kind::Message, kTagReceived, text, At(16, 12, 0, 0, 0));
    });
  }
  for (auto& thread : threads) thread.join();
  std::istringstream lines(Day(16));
  std::map<std::string, int> counts;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty());
    // getline takes the LF away, so the CR must be the last character left; a line broken in the
    // middle would lack it.
    ASSERT_EQ(line.back(), '\r');
    ++counts[line];
  }
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [line, count] : counts) EXPECT_EQ(count, kLines) << line.substr(0, 40);
}

}  // namespace
}  // namespace vantrel
