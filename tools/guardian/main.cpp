// vantrel-guardian (VantrelGuardian.exe): starts the service that lies beside it and starts it
// again when it ends by a crash or a kill, at once the first time and after a pause that grows
// while the ends follow each other (restart_pause.h); each such start gets a line in the service's daily log with the cause.
// When the service ends as asked ("Exit", SIGTERM, a second copy that found the first one running),
// the guardian ends too. It is what the autostart entry (the Run value on Windows) starts; the single
// instance, the tray icon and the service's start-up stay the service's own.
#include <chrono>
#include <string>

#include "common/log.h"
#include "common/paths.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/system_error.h"
#include "tools/guardian/restart_pause.h"
#include "tools/guardian/service_end.h"
#include "tools/guardian/service_process.h"

namespace {

using namespace vantrel;
using namespace vantrel::guardian;
using Clock = std::chrono::steady_clock;

constexpr char kTag[] = "guardian";

// One line in the service's log. The file is closed again at once: on Windows the service opens
// its log without sharing, and it is the service's while it runs.
void Say(const std::string& text) {
  WriteReservedLog(kTag, text);
  CloseLog();
}

std::string Seconds(std::chrono::milliseconds duration) {
  const auto count = duration.count();
  return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

std::string AfterPause(std::chrono::milliseconds pause) {
  return pause == std::chrono::milliseconds::zero() ? "at once" : "in " + Seconds(pause);
}

}  // namespace

int main() {
  const std::string service = BesideExecutable(ServiceFileName());
  if (!PrepareStopRequests()) {
    Say("cannot take its stop requests; the service is started without a guardian");
    int error = 0;
    return LaunchService(service, error) ? 0 : 1;
  }
  RestartPause pauses;
  for (;;) {
    if (!platform::PathExists(service)) {
      Say(platform::LogTextOfPath(service) + " is not there: the guardian ends");
      return 1;
    }
    const auto started = Clock::now();
    int error = 0;
    std::chrono::milliseconds pause;
    if (LaunchService(service, error)) {
      ServiceEnd end;
      if (WaitForService(end) == Wake::StopAsked) return 0;
      if (EndedOnPurpose(end)) return 0;
      const auto run = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      pause = pauses.AfterRun(run);
      if (SessionOver()) {
        Say("the service ended by " + DescribeEnd(end) + " after the desktop session ended: not started again");
        return 0;
      }
      const std::string restart = "the service ended by " + DescribeEnd(end) + " after " +
                                  Seconds(run / 1000 * 1000) + " of running; starting it again " + AfterPause(pause);
      Say(restart);
      platform::WriteSystemEvent(platform::SystemEvent::Restart, restart);
    } else {
      pause = pauses.AfterRun(std::chrono::milliseconds::zero());
      Say("the service cannot be started (" + platform::SystemErrorText(error) + "); trying again " +
          AfterPause(pause));
    }
    if (StopAskedWithin(pause)) return 0;
  }
}
