/*
 * Checks how a log line is put together and where it is stored. FormatLine turns a tag, a time and
 * a text into one line, and WriteLogIn appends such a line to the day's file in the "log" folder
 * below a given base. The times are passed in and not read from the clock, so names and contents
 * can be compared exactly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "shell/log.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF pairs as they are on Windows too. A file that cannot be opened reads
// as empty.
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
  // Texts are written as they stand: percent signs, line breaks, nothing at all.
  EXPECT_EQ(log_detail::FormatLine("t", At(10, 0, 0, 0, 0), "%d %s %n"), "t: 00:00:00:000 %d %s %n\r\n");
  EXPECT_EQ(log_detail::FormatLine("t", At(10, 23, 59, 59, 999), "a\nb"), "t: 23:59:59:999 a\nb\r\n");
  EXPECT_EQ(log_detail::FormatLine("t", At(10, 1, 2, 3, 4), ""), "t: 01:02:03:004 \r\n");
}

TEST(LogFile, OneFilePerDayInALogFolderThatIsCreatedAgainWhenMissing) {
  const fs::path dir = fs::temp_directory_path() / ("vantrel-log-test-" + std::to_string(std::rand()));
  fs::create_directories(dir);
  const std::string base = dir.string();

  // One millisecond apart but on two days: the date of the passed time picks the file, so the
  // lines land in 2024_12_10.txt and 2024_12_11.txt.
  log_detail::WriteLogIn(base, "Error", "late", At(10, 23, 59, 59, 999));
  log_detail::WriteLogIn(base, "Error", "early", At(11, 0, 0, 0, 0));
  EXPECT_EQ(ReadAll(dir / "log" / "2024_12_10.txt"), "Error: 23:59:59:999 late\r\n");
  EXPECT_EQ(ReadAll(dir / "log" / "2024_12_11.txt"), "Error: 00:00:00:000 early\r\n");

  // Removes the folder between two writes, so WriteLogIn has to make it again. The earlier line of
  // that day is gone with it.
  fs::remove_all(dir / "log");
  log_detail::WriteLogIn(base, TagFault(), "again", At(11, 8, 0, 0, 1));
  EXPECT_EQ(ReadAll(dir / "log" / "2024_12_11.txt"), TagFault() + ": 08:00:00:001 again\r\n");
  fs::remove_all(dir);
}

TEST(LogFile, NestedMissingFoldersAreCreated) {
  // Neither the base nor its parents exist yet. The clean-up goes up two levels from "b" to remove
  // the folder made for this test.
  const fs::path dir = fs::temp_directory_path() / ("vantrel-log-nested-" + std::to_string(std::rand())) / "a" / "b";
  log_detail::WriteLogIn(dir.string(), "x", "y", At(12, 1, 1, 1, 1));
  EXPECT_TRUE(fs::exists(dir / "log" / "2024_12_12.txt"));
  fs::remove_all(dir.parent_path().parent_path());
}

}  // namespace
}  // namespace vantrel
