// The guardian's rules: the pause before a start after a crash, and the cause of an end in words.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "tools/guardian/restart_pause.h"
#include "tools/guardian/service_end.h"
#include "tools/guardian/service_lines.h"

namespace vantrel::guardian {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(GuardianPause, NoneAtFirstThenGrowsWhileCrashesFollowEachOtherAndStopsAtAMinute) {
  RestartPause pauses;
  std::vector<long long> seen;
  for (int i = 0; i < 10; ++i) seen.push_back(std::chrono::duration_cast<seconds>(pauses.AfterRun(seconds(3))).count());
  EXPECT_EQ(seen, (std::vector<long long>{0, 1, 2, 4, 8, 16, 32, 60, 60, 60}));
}

TEST(GuardianPause, TenMinutesOfCalmStartTheCountAgain) {
  RestartPause pauses;
  for (int i = 0; i < 6; ++i) pauses.AfterRun(seconds(1));
  EXPECT_EQ(pauses.AfterRun(kCalmRun - milliseconds(1)), seconds(32));  // not calm yet
  EXPECT_EQ(pauses.AfterRun(kCalmRun), seconds(0));
  EXPECT_EQ(pauses.AfterRun(seconds(1)), seconds(1));
}

TEST(GuardianServiceEnd, OnlyAnEndAsAskedStaysEnded) {
  struct Case {
    ServiceEnd end;
    bool on_purpose;
  };
  const Case cases[] = {
      {{ServiceEnd::Kind::ExitCode, 0, true}, true},       // "Exit", the installers, a second copy: said so
      {{ServiceEnd::Kind::ExitCode, 0}, false},            // a kill under Wine, TerminateProcess(h, 0)
      {{ServiceEnd::Kind::ExitCode, 1}, false},            // killed by the Task Manager, a failed start
      {{ServiceEnd::Kind::ExitCode, 0xC0000005u}, false},  // a crash on Windows
      {{ServiceEnd::Kind::Signal, SIGTERM}, true},         // before its handler was in place
      {{ServiceEnd::Kind::Signal, SIGINT}, true},
      {{ServiceEnd::Kind::Signal, SIGSEGV}, false},
      {{ServiceEnd::Kind::Signal, 9}, false},              // SIGKILL
      {{ServiceEnd::Kind::Signal, SIGABRT}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EndedOnPurpose(c.end), c.on_purpose) << DescribeEnd(c.end);
  }
}

TEST(GuardianServiceEnd, NamesTheCause) {
  EXPECT_EQ(DescribeEnd({ServiceEnd::Kind::ExitCode, 1}), "exit code 1");
  EXPECT_EQ(DescribeEnd({ServiceEnd::Kind::ExitCode, 0xC0000005u}), "exception 0xC0000005 (access violation)");
  EXPECT_EQ(DescribeEnd({ServiceEnd::Kind::ExitCode, 0xC0000409u}), "exception 0xC0000409 (stack buffer overrun)");
  EXPECT_EQ(DescribeEnd({ServiceEnd::Kind::ExitCode, 0xE06D7363u}), "exception 0xE06D7363");
#ifndef _WIN32
  EXPECT_EQ(DescribeEnd({ServiceEnd::Kind::Signal, SIGSEGV}), "signal 11 (SIGSEGV)");
  EXPECT_EQ(DescribeEnd({ServiceEnd::Kind::Signal, 9}), "signal 9 (SIGKILL)");
  EXPECT_EQ(DescribeEnd({ServiceEnd::Kind::Signal, 200}), "signal 200");
#endif
}

// The service's lines as the channel hands them over: in pieces, with lines that are not the
// service's among them.
TEST(GuardianServiceLines, WholeLinesOnlyInAnyPiecesAndNothingFromOverlongOnes) {
  ServiceLines lines;
  lines.Feed("pong 1\npo");
  EXPECT_EQ(lines.Pongs(), 1u);
  lines.Feed("ng 2");
  EXPECT_EQ(lines.LastPong(), 1u);  // not a line until its end came
  lines.Feed("\npong x\npong \npong 99999999999999999999\n");
  EXPECT_EQ(lines.Pongs(), 2u);
  EXPECT_EQ(lines.LastPong(), 2u);
  EXPECT_FALSE(lines.ExitAnnounced());
  // A line longer than any the service writes, ending in what would be a word of it, is skipped whole.
  lines.Feed(std::string(300, 'a') + "exit asked\nnamed\n");
  EXPECT_FALSE(lines.ExitAnnounced());
  EXPECT_TRUE(lines.HangNamed());
  lines.Feed("exit second copy\n");
  EXPECT_TRUE(lines.ExitAnnounced());
}

}  // namespace
}  // namespace vantrel::guardian
