#include "screen/pc_connection.h"

#include "common/log.h"
#include "common/messages.h"
#include "pad/pad_library.h"
#include "platform/crash.h"
#include "screen/extended_screen.h"

namespace vantrel::screen {
namespace {

// How long a "/pc" page's hook waits for the monitors; its commands wait behind the hook.
constexpr int kMonitorWaitMs = 3000;

}  // namespace

void OnPcClientConnected() {
  const platform::CommandInProgress in_progress("the \"/pc\" connection's pad check");  // for a crash report
  if (!RefreshExtendedRect(kMonitorWaitMs)) WriteLog("error: ", "the display did not list its monitors in time");
  if (pad::LoadAndOpenDevice()) return;
  SendError(kErrorDeviceConnection);
}

}  // namespace vantrel::screen
