/*
 * Runs the two start sequences: open the device, set the image paths, read the start numbers, then
 * start the capture and register PadEventCallback.
 */
#include "pad/pad_start.h"

#include <string>

#include "pad/image_paths.h"
#include "pad/lists.h"
#include "pad/pad_events.h"
#include "pad/pad_library.h"

namespace vantrel::pad {

void StartSigningOnPad() {
  if (!LoadAndOpenDevice()) return;
  const std::string path = SetSignImagePath();
  const StartNumbers n = CurrentStartNumbers();
  // Both starts share s1 to s4; the fifth number differs, sign_s5 here and finger_s5 below.
  StartSign(n.s2, n.s1, n.s3, n.s4, n.sign_s5, path);
  RegisterBtnCallBack(&PadEventCallback);
}

void StartFingerprintOnPad() {
  if (!LoadAndOpenDevice()) return;
  const ImagePaths paths = SetFingerImagePaths();
  const StartNumbers n = CurrentStartNumbers();
  // Registered before the capture starts, while signing registers after StartSign.
  RegisterBtnCallBack(&PadEventCallback);
  StartFingerOnlyCall(n.s2, n.s1, n.s3, n.s4, n.finger_s5, paths.finger, paths.sign_f);
}

}  // namespace vantrel::pad
