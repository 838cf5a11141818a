#pragma once
// Where the pad library writes its images: sign.png, finger.png and signF.png beside the
// executable. The start messages and the PiboStartFinger command set them; the pad's callback
// reads them on the library's thread. One lock keeps a path from being read while it is replaced.
#include <string>

namespace vantrel::pad {

struct ImagePaths {
  std::string sign;
  std::string finger;
  std::string sign_f;
};

// Sets SignImagePath and returns it.
std::string SetSignImagePath();
// Sets FingerImagePath and SignFImagePath and returns both.
ImagePaths SetFingerImagePaths();

ImagePaths CurrentImagePaths();

}  // namespace vantrel::pad
