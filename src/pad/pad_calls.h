#pragma once
// The pad library's calls as they travel to its device host, and the reply every one of them gets:
//   call fields:  the library's arguments in its own order (integers and texts; a flag as 0 or 1)
//   reply fields: i32 load (a LoadOutcome, or kNoLoad when no load was tried),
//                 i32 made (1 when the library's function was called, 0 when the call was skipped),
//                 i32 result (the function's result; -1 when skipped)
//   event fields: i32 code, sent whenever the library calls the callback it was given
#include <cstdint>

namespace vantrel::pad {

enum class PadCall : std::uint16_t {
  Load = 1,               // LoadPadLibrary
  LoadAndOpenDevice,      // the load every time, then PiboOpenDevice directly
  RegisterBtnPosInfo,     // text
  RegisterBtnCallBack,    // 1: the host's callback, which sends the events back; 0: null
  StartSign,              // s2, s1, s3, s4, s5, path
  CloseWindow,
  StartFinger,            // number, finger path, sign-with-finger path
  MouseEnable,            // enable
  SetTitle,               // title, t1, t2, t3, t4, flag
  SetFingerConfirm,       // confirm
  StartFingerOnly,        // s2, s1, s3, s4, s5, finger path, sign-with-finger path
  CloseDeviceAndRelease,  // PiboCloseDevice under the lazy-call rule, then the release
};

// What a load found; travels as its number.
enum class LoadOutcome : std::int32_t { Loaded = 0, NotFound = 1, MissingRequired = 2 };
inline constexpr std::int32_t kNoLoad = -1;

}  // namespace vantrel::pad
