/*
 * Closes the page and the pad, each only if its mark was set.
 */
#include "screen/pad_cleanup.h"

#include "desktop/ui.h"
#include "pad/pad_library.h"
#include "screen/page_state.h"

namespace vantrel::screen {

void ClosePageAndPad() {
  if (TakePageShown()) {
    desktop::SendToExternWindow(desktop::kMsgDestroy, 0, 0);
    pad::ClosePadWindow();
  }
  // Checked separately, since a pad can be started without a page shown.
  if (pad::TakePadStarted()) pad::CloseDeviceAndRelease();
}

}  // namespace vantrel::screen
