#include "protocol/pad_commands.h"

#include "common/decimal.h"
#include "desktop/ui.h"
#include "pad/image_paths.h"
#include "pad/lists.h"
#include "pad/pad_events.h"
#include "pad/pad_library.h"
#include "screen/extended_screen.h"
#include "screen/extern_window.h"
#include "screen/page_state.h"
#include "screen/show_url.h"

namespace vantrel::protocol {
namespace {

// Moves ExternWindow onto the pad's screen, or reports that there is none.
void MoveToExtendedScreen() {
  if (screen::CheckExtendedMode() != 0) return;
  platform::MoveExternWindow(screen::CurrentExtendedRect());
}

void StartOnPad(const std::string& list, pad::StartKind kind, unsigned start_message) {
  pad::ParseStartList(list, kind);
  pad::SetFingerConfirm(pad::CurrentStartNumbers().finger_confirm);
  platform::SendToExternWindow(start_message, 0, 0);
  pad::MarkPadStarted();
  MoveToExtendedScreen();
}

}  // namespace

void PiboExtendUrl(const std::string& url) {
  if (screen::PageViewEverCreated()) {
    pad::ClearButtonTable();
    platform::SendToExternWindow(platform::kMsgDestroy, 0, 0);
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
  platform::SendToExternWindow(platform::kMsgDestroy, 0, 0);
}

void PiboRegisterBtn(const std::string& list) {
  pad::ClearButtonTable();
  pad::ParseButtonList(list);
  pad::RegisterBtnCallBack(&pad::PadEventCallback);
  pad::RegisterBtnPosInfo(list);
  MoveToExtendedScreen();
}

void PiboStartSign(const std::string& list) { StartOnPad(list, pad::StartKind::Signing, platform::kMsgStartSign); }

void PiboCloseSign() { pad::ClosePadWindow(); }

void PiboStartFinger(const std::string& number) {
  const pad::ImagePaths paths = pad::SetFingerImagePaths();
  pad::StartFinger(ReadDecimal(number), paths.finger, paths.sign_f);
}

void PiboStartFingerOnly(const std::string& list) {
  StartOnPad(list, pad::StartKind::Fingerprint, platform::kMsgStartFinger);
}

void PiboSetTitle(const std::string& list) {
  pad::ParseTitleList(list);
  const pad::TitleSettings title = pad::CurrentTitleSettings();
  pad::SetTitle(title.title, title.t1, title.t2, title.t3, title.t4, title.flag);
}

void PiboMouseEnable(const std::string& number) { pad::MouseEnable(ReadDecimal(number)); }

}  // namespace vantrel::protocol
