/*
 * Tears down in order: the shown page and its pad window first, then the pad device, if started.
 */
#include "pad/pad_cleanup.h"

#include "pad/pad_library.h"
#include "platform/ui.h"
#include "screen/page_state.h"

namespace vantrel::pad {

void ClosePageAndPad() {
  if (screen::TakePageShown()) {
    platform::SendToExternWindow(platform::kMsgDestroy, 0, 0);
    ClosePadWindow();
  }
  if (TakePadStarted()) CloseDeviceAndRelease();
}

}  // namespace vantrel::pad
