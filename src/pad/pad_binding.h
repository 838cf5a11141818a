#pragma once
// The binding to the pad maker's library inside its device host: the library loaded when first
// needed and called through twelve function slots.
//
// Lazy-call rule: a call whose slot is empty loads the library first; when that fails or the
// function is an optional one the library lacks, the call is skipped. The outcome of a load that
// was tried goes back with the call, and the service shows the message box a failed load calls for.
#include <cstdint>
#include <optional>
#include <string>

#include "pad/pad_calls.h"
#include "platform/callconv.h"

namespace vantrel::pad::binding {

using EventCallback = std::int32_t(VANTREL_STDCALL*)(std::int32_t code);

// Where the library lies; set once before the first call.
void SetLibraryPath(std::string path);

struct Outcome {
  std::optional<LoadOutcome> load;     // when a load was tried
  std::optional<std::int32_t> result;  // nothing when the call was skipped
};

// Loads the library (one more reference at every call) and looks up the twelve names again.
LoadOutcome Load();

// The load every time, then PiboOpenDevice directly.
Outcome LoadAndOpenDevice();

// Lazy calls, with the library's arguments in its own order.
Outcome RegisterBtnPosInfo(const std::string& text);
Outcome RegisterBtnCallBack(EventCallback callback);
Outcome StartSign(std::int32_t s2, std::int32_t s1, std::int32_t s3, std::int32_t s4, std::int32_t s5,
                  const std::string& sign_image_path);
Outcome CloseWindow();
Outcome StartFinger(std::int32_t number, const std::string& finger_image_path, const std::string& sign_f_image_path);
Outcome MouseEnable(std::int32_t enable);
Outcome SetTitle(const std::string& title, std::int32_t t1, std::int32_t t2, std::int32_t t3, std::int32_t t4,
                 bool flag);
Outcome SetFingerConfirm(bool confirm);
Outcome StartFingerOnly(std::int32_t s2, std::int32_t s1, std::int32_t s3, std::int32_t s4, std::int32_t s5,
                        const std::string& finger_image_path, const std::string& sign_f_image_path);

// PiboCloseDevice under the lazy-call rule and, when that call was made, one reference released
// and the slots emptied so that the next use loads again.
Outcome CloseDeviceAndRelease();

}  // namespace vantrel::pad::binding
