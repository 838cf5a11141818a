/*
 * Sends events to syslog at a priority chosen by event, opening the log once, on the first event.
 */
#include <syslog.h>

#include <mutex>
#include <string>

#include "platform/event_log.h"

namespace vantrel::platform {
namespace {

int Priority(SystemEvent event) {
  switch (event) {
    case SystemEvent::Crash:
    case SystemEvent::DeviceFailure:
      return LOG_ERR;
    case SystemEvent::Restart:
    case SystemEvent::ConfigurationFault:
      return LOG_WARNING;
  }
  return LOG_NOTICE;
}

}  // namespace

void WriteSystemEvent(SystemEvent event, std::string_view text) {
  static std::once_flag opened;
  std::call_once(opened, [] { openlog("vantrel", LOG_PID, LOG_USER); });
  const std::string line(text);
  // Passed as an argument, so a percent sign in the text is not taken for a format.
  syslog(Priority(event), "%s", line.c_str());
}

}  // namespace vantrel::platform
