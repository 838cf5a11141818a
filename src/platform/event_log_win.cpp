#include <windows.h>

#include <string>

#include "platform/event_log.h"
#include "platform/win_text.h"

namespace vantrel::platform {
namespace {

WORD EventType(SystemEvent event) {
  switch (event) {
    case SystemEvent::Crash:
    case SystemEvent::DeviceFailure:
      return EVENTLOG_ERROR_TYPE;
    case SystemEvent::Restart:
    case SystemEvent::ConfigurationFault:
      return EVENTLOG_WARNING_TYPE;
  }
  return EVENTLOG_INFORMATION_TYPE;
}

}  // namespace

void WriteSystemEvent(SystemEvent event, std::string_view text) {
  // Opened for each event: they are rare, and a handle kept open would outlive a stopped log service.
  HANDLE source = RegisterEventSourceW(nullptr, L"Vantrel");
  if (!source) return;
  const std::wstring wide = Widen(text, CP_ACP);
  const wchar_t* strings[] = {wide.c_str()};
  ReportEventW(source, EventType(event), 0, static_cast<DWORD>(event), nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

}  // namespace vantrel::platform
