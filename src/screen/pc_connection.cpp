/*
 * Prepares the extended screen and the pad for a newly connected "/pc" client.
 */
#include "screen/pc_connection.h"

#include "common/log.h"
#include "common/messages.h"
#include "crash/crash.h"
#include "pad/pad_library.h"
#include "screen/extended_screen.h"

namespace vantrel::screen {
void OnPcClientConnected() {
  const crash::CommandInProgress in_progress("the \"/pc\" connection's pad check");  // for a crash report
  // A timeout is only logged: the pad is still opened, and a late enumeration can still set the
  // rectangle.
  if (!RefreshExtendedRect(kMonitorScanWaitMs)) WriteLog("error: ", "the display did not list its monitors in time");
  if (pad::LoadAndOpenDevice()) return;
  SendError(kErrorDeviceConnection);
}

}  // namespace vantrel::screen
