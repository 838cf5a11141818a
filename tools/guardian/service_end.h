#pragma once
// How one run of the service ended, as the guardian saw it, and what that means.
#include <cstdint>
#include <string>

namespace vantrel::guardian {

struct ServiceEnd {
  enum class Kind { ExitCode, Signal };
  Kind kind = Kind::ExitCode;
  // The exit code (on Windows an exception code for a crash, 0xC0000005 and the like) or the
  // number of the signal that ended the process.
  std::uint32_t value = 0;
  // The service said on its channel that it ends on purpose ("Exit", SIGTERM, the installers' exit
  // request, a second copy that found the first one running).
  bool announced = false;
};

// Whether the service ended as it was asked to, and so stays ended: it said so on its channel, or
// on Linux SIGTERM / SIGINT came before its handler was in place. Everything else is a crash or a
// kill, exit code 0 included: under Wine a kill (kill -9, taskkill /F, TerminateProcess(h, 0))
// reports 0 too.
bool EndedOnPurpose(const ServiceEnd& end);

// The cause in words for the log: "signal 11 (SIGSEGV)", "exception 0xC0000005 (access
// violation)", "exit code 1".
std::string DescribeEnd(const ServiceEnd& end);

// "SEGV" for 11 where the system names its signals; empty where it does not.
std::string SignalAbbreviation(int signal_number);

}  // namespace vantrel::guardian
