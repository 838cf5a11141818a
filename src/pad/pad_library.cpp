// The service's side of the pad library: every call goes to the library's device host, which
// loads PiboSignF and calls it; the message boxes of a failed load are shown here, and a call the
// host could not finish (deadline passed, host died) tells the "/pc" page the device failed.
#include "pad/pad_library.h"

#include <atomic>
#include <utility>

#include "common/messages.h"
#include "desktop/ui.h"
#include "devicehost/device_host.h"
#include "pad/pad_calls.h"
#include "platform/dynlib.h"

namespace vantrel::pad {
namespace {

using devicehost::CallClass;
using devicehost::Field;

std::atomic<EventCallback> g_callback{nullptr};
std::atomic<bool> g_pad_started{false};

void DeliverEvent(const devicehost::Message& event) {
  const EventCallback callback = g_callback.load();
  const std::optional<std::int32_t> code = event.IntAt(0);
  if (callback && code) callback(*code);
}

devicehost::DeviceHost& Host() {
  // Never destroyed: its reading thread may still deliver an event while the process ends.
  static auto* host = new devicehost::DeviceHost({"pad", "PiboSignF"}, &DeliverEvent);
  return *host;
}

void ShowLoadFailure(std::int32_t load) {
  if (load == static_cast<std::int32_t>(LoadOutcome::NotFound)) {
    desktop::ShowMessageBox("没有找到PiboSignF.dll文件", "");
  } else if (load == static_cast<std::int32_t>(LoadOutcome::MissingRequired)) {
    desktop::ShowMessageBox("定位PiboSignF.dll中的所需函数失败!", "");
  }
}

struct Reply {
  bool answered = false;  // the host answered; false after a deadline or the host's end
  std::int32_t load = kNoLoad;
  bool made = false;
  std::int32_t result = -1;
};

Reply Call(PadCall call, const char* name, std::vector<Field> arguments) {
  const std::optional<devicehost::Message> message =
      Host().Call(static_cast<std::uint16_t>(call), name, CallClass::Short, std::move(arguments));
  if (!message) return {};
  Reply reply{true, message->IntAt(0).value_or(kNoLoad), message->IntAt(1).value_or(0) != 0,
              message->IntAt(2).value_or(-1)};
  ShowLoadFailure(reply.load);
  return reply;
}

// A lazy call's result: the function's, or -1 when it was skipped or could not be finished. A
// call the host could not finish is the device failing under the page's hands: the page hears it.
int LazyResult(PadCall call, const char* name, std::vector<Field> arguments) {
  const Reply reply = Call(call, name, std::move(arguments));
  if (!reply.answered) SendError(kErrorDeviceConnection);
  return reply.made ? reply.result : -1;
}

}  // namespace

int LoadPadLibrary() {
  const Reply reply = Call(PadCall::Load, "LoadPadLibrary", {});
  return reply.answered && reply.load == static_cast<std::int32_t>(LoadOutcome::Loaded) ? 0 : -1;
}

bool LoadAndOpenDevice() {
  // A failure here is answered by the caller: the "/pc" hook sends the error, a start ends.
  const Reply reply = Call(PadCall::LoadAndOpenDevice, "PiboOpenDevice", {});
  return reply.made && reply.result == 0;
}

int RegisterBtnPosInfo(const std::string& text) {
  return LazyResult(PadCall::RegisterBtnPosInfo, "PiboRegisterBtnPosInfo", {text});
}

int RegisterBtnCallBack(EventCallback callback) {
  g_callback = callback;
  return LazyResult(PadCall::RegisterBtnCallBack, "PiboRegisterBtnCallBack", {callback ? 1 : 0});
}

int StartSign(std::int32_t s2, std::int32_t s1, std::int32_t s3, std::int32_t s4, std::int32_t s5,
              const std::string& sign_image_path) {
  // The library takes paths in the code page: a folder it cannot spell is given by its short name.
  return LazyResult(PadCall::StartSign, "PiboStartSign", {s2, s1, s3, s4, s5, platform::PathForLibrary(sign_image_path)});
}

int ClosePadWindow() { return LazyResult(PadCall::CloseWindow, "PiboCloseWindow", {}); }

int StartFinger(std::int32_t number, const std::string& finger_image_path, const std::string& sign_f_image_path) {
  return LazyResult(PadCall::StartFinger, "PiboStartFinger",
                    {number, platform::PathForLibrary(finger_image_path), platform::PathForLibrary(sign_f_image_path)});
}

int MouseEnable(std::int32_t enable) { return LazyResult(PadCall::MouseEnable, "PiboMouseEnable", {enable}); }

int SetTitle(const std::string& title, std::int32_t t1, std::int32_t t2, std::int32_t t3, std::int32_t t4,
             bool flag) {
  return LazyResult(PadCall::SetTitle, "PiboSetTitle", {title, t1, t2, t3, t4, flag ? 1 : 0});
}

int SetFingerConfirm(bool confirm) {
  return LazyResult(PadCall::SetFingerConfirm, "PiboSetFingerConfirm", {confirm ? 1 : 0});
}

int StartFingerOnlyCall(std::int32_t s2, std::int32_t s1, std::int32_t s3, std::int32_t s4, std::int32_t s5,
                        const std::string& finger_image_path, const std::string& sign_f_image_path) {
  return LazyResult(PadCall::StartFingerOnly, "PiboStartFingerOnly",
                    {s2, s1, s3, s4, s5, platform::PathForLibrary(finger_image_path),
                     platform::PathForLibrary(sign_f_image_path)});
}

bool CloseDeviceAndRelease() {
  // The disconnect clean-up: the page is leaving, so a failure is only logged.
  return Call(PadCall::CloseDeviceAndRelease, "PiboCloseDevice", {}).made;
}

void MarkPadStarted() { g_pad_started = true; }

bool TakePadStarted() { return g_pad_started.exchange(false); }

unsigned long PadHostProcessId() { return Host().HostProcessId(); }

}  // namespace vantrel::pad
