#include "shell/display_check.h"

#include "common/log.h"
#include "platform/thread.h"
#include "screen/extended_screen.h"

namespace vantrel {
namespace {

// As long as a "/pc" page's hook waits: a display server that does not answer by then counts as none.
constexpr int kMonitorWaitMs = 3000;

}  // namespace

void LogWhenNoDisplay() {
  platform::StartDetachedThread([] {
    if (screen::RefreshExtendedRect(kMonitorWaitMs) && screen::MonitorsFound() > 0) return;
    WriteLog("display", "no display: no monitors can be found; the pad's screen cannot work");
  });
}

}  // namespace vantrel
