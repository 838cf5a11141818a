#include "protocol/pad_commands.h"

#include "common/decimal.h"
#include "desktop/ui.h"
#include "pad/image_paths.h"
#include "pad/lists.h"
#include "pad/pad_events.h"
#include "pad/pad_library.h"
#include "pad/pad_start.h"
#include "screen/extended_screen.h"
#include "screen/extern_window.h"
#include "screen/page_state.h"
#include "screen/show_url.h"

namespace vantrel::protocol {
namespace {

// Moves ExternWindow onto the pad's screen, or reports that there is none.
void MoveToExtendedScreen() {
  if (screen::CheckExtendedMode() != 0) return;
  desktop::MoveExternWindow(screen::CurrentExtendedRect());
}

// The pad is started here, on the page's thread, not by a message to ExternWindow: a pad library
// that hangs then holds this page's command for its deadline, never the main thread (the tray,
// the question, the camera's ticks, the pad's page).
void StartOnPad(const std::string& list, pad::StartKind kind, void (*start)()) {
  pad::ParseStartList(list, kind);
  pad::SetFingerConfirm(pad::CurrentStartNumbers().finger_confirm);
  start();
  pad::MarkPadStarted();
  MoveToExtendedScreen();
}

}  // namespace

void PiboExtendUrl(const std::string& url) {
  if (screen::PageViewEverCreated()) {
    pad::ClearButtonTable();
    desktop::SendToExternWindow(desktop::kMsgDestroy, 0, 0);
    pad::ClosePadWindow();
  }
  // The page is made at the size of the pad's screen: a monitor that came after the "/pc" page is
  // looked for before, not only by the move after it.
  screen::LookAgainWhenNoExtendedScreen();
  screen::ShowUrl(url);
  screen::MarkPageShown();
  MoveToExtendedScreen();
}

void PiboCloseUrl() {
  pad::ClearButtonTable();
  desktop::SendToExternWindow(desktop::kMsgDestroy, 0, 0);
}

void PiboRegisterBtn(const std::string& list) {
  pad::ClearButtonTable();
  pad::ParseButtonList(list);
  pad::RegisterBtnCallBack(&pad::PadEventCallback);
  pad::RegisterBtnPosInfo(list);
  MoveToExtendedScreen();
}

void PiboStartSign(const std::string& list) { StartOnPad(list, pad::StartKind::Signing, &pad::StartSigningOnPad); }

void PiboCloseSign() { pad::ClosePadWindow(); }

void PiboStartFinger(const std::string& number) {
  const pad::ImagePaths paths = pad::SetFingerImagePaths();
  pad::StartFinger(ReadDecimal(number), paths.finger, paths.sign_f);
}

void PiboStartFingerOnly(const std::string& list) {
  StartOnPad(list, pad::StartKind::Fingerprint, &pad::StartFingerprintOnPad);
}

void PiboSetTitle(const std::string& list) {
  pad::ParseTitleList(list);
  const pad::TitleSettings title = pad::CurrentTitleSettings();
  pad::SetTitle(title.title, title.t1, title.t2, title.t3, title.t4, title.flag);
}

void PiboMouseEnable(const std::string& number) { pad::MouseEnable(ReadDecimal(number)); }

}  // namespace vantrel::protocol
