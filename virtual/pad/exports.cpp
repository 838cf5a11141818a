// The twelve functions of the pad library, as the service calls them: __stdcall with undecorated
// names on Windows, plain C elsewhere. Builds that leave some out (VIRTUAL_PAD_WITHOUT_OPTIONAL,
// VIRTUAL_PAD_WITHOUT_UNREGISTER) stand for incomplete libraries.
#include <cstdint>
#include <string>

#include "common/crash_on_call.h"
#include "common/quoted_text.h"
#include "virtual_pad.h"

#if defined(_WIN32)
#define PAD_EXPORT extern "C" __declspec(dllexport)
#else
#define PAD_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using pad_virtual::RecordCall;
using std::int32_t;
using std::to_string;
using virtual_common::Quote;

namespace {

// Each value brings its own leading space, so callers add no separator before the list: {1, 2}
// gives " 1 2" and an empty list gives "".
std::string Numbers(std::initializer_list<int32_t> values) {
  std::string out;
  for (int32_t v : values) {
    out += ' ';
    out += to_string(v);
  }
  return out;
}

// A null pointer is recorded as the word null and never reaches Quote.
std::string Text(const char* text) { return text ? Quote(text) : "null"; }

// A test names the function that faults in VANTREL_VIRTUAL_PAD_CRASH_ON, the one that never
// returns in VANTREL_VIRTUAL_PAD_HANG_ON.
void CrashIfAsked(const char* function) {
  // The crash check runs first, so a function named in both variables faults instead of hanging.
  virtual_common::CrashIfNamed("VANTREL_VIRTUAL_PAD_CRASH_ON", function);
  virtual_common::HangIfNamed("VANTREL_VIRTUAL_PAD_HANG_ON", function);
}

}  // namespace

PAD_EXPORT int32_t VANTREL_STDCALL PiboOpenDevice() {
  // The fault check precedes RecordCall, here and in the other exports, so a call that crashes or
  // hangs leaves no line in the record.
  CrashIfAsked("PiboOpenDevice");
  const int32_t result = pad_virtual::OpenDevice();
  // Recorded after the open because the line carries its result: "PiboOpenDevice -> 0", or -1
  // while fail-open is on.
  RecordCall("PiboOpenDevice -> " + to_string(result));
  return result;
}

PAD_EXPORT int32_t VANTREL_STDCALL PiboRegisterBtnPosInfo(const char* buttons) {
  CrashIfAsked("PiboRegisterBtnPosInfo");
  RecordCall("PiboRegisterBtnPosInfo " + Text(buttons));
  return 0;
}

// Null is accepted and has the same effect on the device as unregistering; the recorded line keeps
// the two apart.
PAD_EXPORT int32_t VANTREL_STDCALL PiboRegisterBtnCallBack(pad_virtual::EventCallback callback) {
  CrashIfAsked("PiboRegisterBtnCallBack");
  RecordCall(callback ? "PiboRegisterBtnCallBack callback" : "PiboRegisterBtnCallBack null");
  pad_virtual::RegisterCallback(callback);
  return 0;
}

#if !defined(VIRTUAL_PAD_WITHOUT_UNREGISTER)
// Leaves a waiting capture in place: it still completes and writes its files, but its event
// reaches nobody.
PAD_EXPORT int32_t VANTREL_STDCALL PiboUnregisterBtnCallBack() {
  CrashIfAsked("PiboUnregisterBtnCallBack");
  RecordCall("PiboUnregisterBtnCallBack");
  pad_virtual::RegisterCallback(nullptr);
  return 0;
}
#endif

// The five numbers are only recorded and don't shape the picture. A null path starts nothing,
// leaves a waiting capture as it was and still returns 0.
PAD_EXPORT int32_t VANTREL_STDCALL PiboStartSign(int32_t n1, int32_t n2, int32_t n3, int32_t n4, int32_t n5,
                                                 const char* sign_path) {
  CrashIfAsked("PiboStartSign");
  RecordCall("PiboStartSign" + Numbers({n1, n2, n3, n4, n5}) + " " + Text(sign_path));
  if (sign_path) pad_virtual::StartSigning(sign_path);
  return 0;
}

#if !defined(VIRTUAL_PAD_WITHOUT_OPTIONAL)
PAD_EXPORT int32_t VANTREL_STDCALL PiboCloseWindow() {
  CrashIfAsked("PiboCloseWindow");
  RecordCall("PiboCloseWindow");
  pad_virtual::CloseWindow();
  return 0;
}

// A fingerprint completes with two files, so both paths are required before a capture starts.
PAD_EXPORT int32_t VANTREL_STDCALL PiboStartFinger(int32_t number, const char* finger_path, const char* sign_f_path) {
  CrashIfAsked("PiboStartFinger");
  RecordCall("PiboStartFinger" + Numbers({number}) + " " + Text(finger_path) + " " + Text(sign_f_path));
  if (finger_path && sign_f_path) pad_virtual::StartFingerprint(finger_path, sign_f_path);
  return 0;
}

PAD_EXPORT int32_t VANTREL_STDCALL PiboMouseEnable(int32_t enable) {
  CrashIfAsked("PiboMouseEnable");
  RecordCall("PiboMouseEnable" + Numbers({enable}));
  return 0;
}
#endif

// Drops the waiting capture only; the registered callback and the recorded calls stay.
PAD_EXPORT int32_t VANTREL_STDCALL PiboCloseDevice() {
  CrashIfAsked("PiboCloseDevice");
  RecordCall("PiboCloseDevice");
  pad_virtual::CloseDevice();
  return 0;
}

PAD_EXPORT int32_t VANTREL_STDCALL PiboStartFingerOnly(int32_t n1, int32_t n2, int32_t n3, int32_t n4, int32_t n5,
                                                       const char* finger_path, const char* sign_f_path,
                                                       int32_t mode) {
  CrashIfAsked("PiboStartFingerOnly");
  // Keeps the argument order, so mode follows the paths: 1 to 5, two null paths and mode 2 give
  // "PiboStartFingerOnly 1 2 3 4 5 null null 2".
  RecordCall("PiboStartFingerOnly" + Numbers({n1, n2, n3, n4, n5}) + " " + Text(finger_path) + " " +
             Text(sign_f_path) + Numbers({mode}));
  if (finger_path && sign_f_path) pad_virtual::StartFingerprint(finger_path, sign_f_path);
  return 0;
}

PAD_EXPORT int32_t VANTREL_STDCALL PiboSetTitle(const char* title, int32_t t1, int32_t t2, int32_t t3, int32_t t4,
                                                int32_t flag) {
  CrashIfAsked("PiboSetTitle");
  RecordCall("PiboSetTitle " + Text(title) + Numbers({t1, t2, t3, t4, flag}));
  return 0;
}

// The value is only recorded; whether a fingerprint reports 5 or 6 is decided by the control
// port's finger command.
PAD_EXPORT int32_t VANTREL_STDCALL PiboSetFingerConfirm(int32_t confirm) {
  CrashIfAsked("PiboSetFingerConfirm");
  RecordCall("PiboSetFingerConfirm" + Numbers({confirm}));
  return 0;
}
