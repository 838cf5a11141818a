#pragma once
// The system's own log, beside the service's daily files, so that a site's monitoring sees crashes,
// restarts and faults without reading them: on Windows the Application event log under the source
// "Vantrel" (registered by the per-machine MSI, with the message table in Vantrel.exe), elsewhere
// syslog (the user facility, tag "vantrel"), which the journal keeps.
#include <string_view>

namespace vantrel::platform {

// The event identifiers; resources/make_event_messages.py gives each the message "%1".
enum class SystemEvent : unsigned {
  Crash = 1000,               // an error: the service crashed (told by its next start)
  Restart = 1001,             // a warning: the guardian started the service again
  ConfigurationFault = 1002,  // a warning: a settings file cannot be read or holds mistakes
  DeviceFailure = 1003,       // an error: a device maker's library failed
};

// Writes one event whose text is the log's line (in the log's code page). Never waits long and never
// fails the caller: without the system's log the event is lost, the daily log still has the line.
void WriteSystemEvent(SystemEvent event, std::string_view text);

}  // namespace vantrel::platform
