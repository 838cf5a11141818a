#pragma once
// The guardian's platform seam: starting the service beside it, waiting for its end, and the ways
// the guardian itself is asked to stop. One process is watched at a time.
//
// Linux: the service is a child process; SIGTERM, SIGINT and SIGHUP ask the guardian to stop.
// Windows: the service is a process whose handle the guardian waits on; a hidden window of the
// class service_control::kGuardianWindowClass takes WM_CLOSE (what the installers send) and the
// end of the session. Either way a stop asked while the service runs ends the service through its
// "Exit" path too, and waits for it (service_control::kServiceExitWaitMs).
//
// Each service gets the guardian's channel (platform/service_control.h): it says there when it ends
// on purpose, and its main thread's loop answers the heartbeat (Linux: a line on the channel;
// Windows: a message to MainWindow). Without an answer for kHeartbeatSilenceMs the service is asked
// to name the call in progress in its log, then ended, and started again as after a crash.
#include <chrono>
#include <string>

#include "tools/guardian/service_end.h"

namespace vantrel::guardian {

// The service's file name, beside the guardian: "vantrel" or "Vantrel.exe".
const char* ServiceFileName();

// Sets up the stop requests above. False when that cannot be done.
bool PrepareStopRequests();

// Starts the service at `path`. False, with the system's error number, when it cannot be started.
bool LaunchService(const std::string& path, int& error);

enum class Wake { ServiceEnded, ServiceHung, StopAsked };
// Waits until the service started last ends (`end` says how), stops answering its heartbeat (it is
// then ended, and `end` says how), or a stop is asked (the service is then asked to end through
// its "Exit" path and waited for, by force after the wait).
Wake WaitForService(ServiceEnd& end);

// Waits `pause` unless a stop is asked first; true when one was.
bool StopAskedWithin(std::chrono::milliseconds pause);

// Whether the desktop session the guardian started in is over, so that a service started now would
// find no display (Linux: the X server's socket of DISPLAY is gone). Never so on Windows.
bool SessionOver();

}  // namespace vantrel::guardian
