#pragma once
// The pad maker's library (PiboSignF beside the executable), loaded when first needed in its own
// device host and called through twelve function slots there (pad_binding.h); every call has a
// deadline (devicehost/call_deadlines.h).
//
// Lazy-call rule: a call whose slot is empty loads the library first; when that fails (the
// loader has shown its message box) or the function is an optional one the library lacks, the
// call is skipped and the wrapper returns -1.
#include <cstdint>
#include <string>

#include "platform/callconv.h"

namespace vantrel::pad {

// The callback the library calls with one event code.
using EventCallback = std::int32_t(VANTREL_STDCALL*)(std::int32_t code);

// Loads the library (one more reference at every call) and looks up the twelve names again.
// 0 when it is loaded and all nine required functions were found; otherwise -1 after a message box
// (or when the host could not answer).
int LoadPadLibrary();

// The "/pc" connection and the start messages load the library every time and then open the
// device directly: true when the library is loaded and the pad says it is ready.
bool LoadAndOpenDevice();

// Lazy calls, with the library's arguments in its own order. A call the host could not finish
// returns -1 and sends the "Device connection failed" error to the "/pc" page.
int RegisterBtnPosInfo(const std::string& text);
int RegisterBtnCallBack(EventCallback callback);
int StartSign(std::int32_t s2, std::int32_t s1, std::int32_t s3, std::int32_t s4, std::int32_t s5,
              const std::string& sign_image_path);
int ClosePadWindow();
int StartFinger(std::int32_t number, const std::string& finger_image_path, const std::string& sign_f_image_path);
int MouseEnable(std::int32_t enable);
int SetTitle(const std::string& title, std::int32_t t1, std::int32_t t2, std::int32_t t3, std::int32_t t4, bool flag);
int SetFingerConfirm(bool confirm);
int StartFingerOnlyCall(std::int32_t s2, std::int32_t s1, std::int32_t s3, std::int32_t s4, std::int32_t s5,
                        const std::string& finger_image_path, const std::string& sign_f_image_path);

// The disconnect clean-up's pad step: closes the device under the lazy-call rule and, when that
// call was made, releases one reference and empties the slots so that the next use loads again.
// Returns whether the device was closed.
bool CloseDeviceAndRelease();

// PadStarted: set once a start of signing or fingerprint capture was sent to the window; taken
// (read and cleared) by the disconnect clean-up.
void MarkPadStarted();
bool TakePadStarted();

// The process id of the pad's device host; 0 while none runs.
unsigned long PadHostProcessId();

}  // namespace vantrel::pad
