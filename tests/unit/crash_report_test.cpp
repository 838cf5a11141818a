/*
 * Checks the text pieces of a crash report: which running command is named, and how the log line
 * and the marker are put together. A CommandInProgress registers its command for the thread and
 * scope it lives in, and AddCommand looks it up by thread key. FixedLine gathers the pieces in a
 * buffer of fixed size.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "crash/crash.h"

namespace vantrel::crash {
namespace {

using crash_detail::FixedLine;

std::string Text(const FixedLine& line) { return std::string(line.data(), line.size()); }

std::string CommandPart() {
  FixedLine line;
  crash_detail::AddCommand(line, crash_detail::CurrentThreadKey());
  return Text(line);
}

TEST(CrashReport, NamesTheCommandOfTheFaultingThreadElseOneOfAnotherThread) {
  EXPECT_EQ(CommandPart(), " with no command running");
  {
    const CommandInProgress outer("PiboReadIDCard");
    EXPECT_EQ(CommandPart(), " during PiboReadIDCard");
  }
  EXPECT_EQ(CommandPart(), " with no command running");  // the place was given back

  // The main thread running a window step for a receiving thread that waits on it.
  std::atomic<bool> started{false};
  std::atomic<bool> looked{false};
  std::thread receiving([&] {
    const CommandInProgress command("PiboStartSign");
    started = true;
    while (!looked) std::this_thread::yield();
  });
  while (!started) std::this_thread::yield();
  // Must be read before looked is set: until then the other thread stays in its loop and its
  // command stays registered.
  const std::string part = CommandPart();
  looked = true;
  receiving.join();
  EXPECT_EQ(part, " during PiboStartSign (on another thread)");
}

TEST(CrashReport, LinesAreBuiltWithoutAllocationAndCutAtTheBuffersEnd) {
  FixedLine where, what, details;
  where.Add("PiboSignF.dll+");
  where.AddHex(0x1a2b);
  what.Add("exception ");
  what.AddHex(0xC0000005u);
  details.Add(" during PiboStartSign");
  FixedLine log;
  crash_detail::AddLogPrefix(log, 9, 5, 7, 42);
  crash_detail::AddLogText(log, where, what, details);
  EXPECT_EQ(Text(log), "crash: 09:05:07:042 exception 0xc0000005 in PiboSignF.dll+0x1a2b during PiboStartSign\r\n");
  FixedLine marker;
  crash_detail::AddMarkerText(marker, where, what, details);
  // The marker puts the place first and has neither time nor line end, unlike the log line.
  EXPECT_EQ(Text(marker), "PiboSignF.dll+0x1a2b: exception 0xc0000005 during PiboStartSign");

  FixedLine full;
  const std::string long_text(5000, 'x');
  full.Add(long_text.c_str());
  // The 5000 characters have filled the line to 1024, so this digit is dropped.
  full.AddDecimal(0);
  EXPECT_EQ(full.size(), 1024u);
}

}  // namespace
}  // namespace vantrel::crash
