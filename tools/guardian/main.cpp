// vantrel-guardian (VantrelGuardian.exe): starts the service that lies beside it and starts it
// again when it ends by a crash or a kill, at once the first time and after a pause that grows
// while the ends follow each other (restart_pause.h); each such start gets a line in the service's daily log with the cause.
// When the service says it ends as asked ("Exit", SIGTERM, the installers' exit request, a second
// copy that found the first one running), the guardian ends too. A service whose main thread stops
// answering the heartbeat is ended and started again as after a crash. It is what the autostart
// entry (the Run value on Windows) starts; the single instance, the tray icon and the service's
// start-up stay the service's own.
//
// On Windows "VantrelGuardian.exe /stop" ends the running guardian and then the service, as the
// installers need it, and "/port-taken" says whether another program holds the service's port (the
// setup runs both; the MSI's actions link the same code).
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/paths.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/service_control.h"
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

std::string Cause(Wake wake, const ServiceEnd& end) {
  if (wake == Wake::ServiceHung) {
    return "the guardian (its main thread did not answer for " +
           Seconds(std::chrono::milliseconds(service_control::kHeartbeatSilenceMs)) + ")";
  }
  // Under Wine a kill reports exit code 0 as well: only the service's word makes an end ordered.
  if (end.kind == ServiceEnd::Kind::ExitCode && end.value == 0) return "exit code 0 without an ordered end";
  return DescribeEnd(end);
}

#ifdef _WIN32
// The control lines go to standard output, which the setup reads into its log.
void ToStandardOutput(void*, std::string_view line) {
  std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stdout);
}

// The installers' stop: the guardian first (so that it starts nothing again), then the service.
// 0 when no service runs any longer.
int StopRunningService() {
  service_control::EndRunningGuardian(&ToStandardOutput, nullptr);
  return service_control::EndRunningService(&ToStandardOutput, nullptr) ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
#ifdef _WIN32
    if (std::string_view(argv[1]) == "/stop") return StopRunningService();
    // 1 when another program holds the service's port, as the service binds it.
    if (std::string_view(argv[1]) == "/port-taken") return service_control::ServicePortTaken() ? 1 : 0;
#endif
    std::fprintf(stderr, "unknown argument: %s\n", argv[1]);
    return 2;
  }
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
      const Wake wake = WaitForService(end);
      if (wake == Wake::StopAsked) return 0;
      if (wake == Wake::ServiceEnded && EndedOnPurpose(end)) return 0;
      const auto run = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      pause = pauses.AfterRun(run);
      if (SessionOver()) {
        Say("the service ended by " + Cause(wake, end) + " after the desktop session ended: not started again");
        return 0;
      }
      const std::string restart = "the service ended by " + Cause(wake, end) + " after " +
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
