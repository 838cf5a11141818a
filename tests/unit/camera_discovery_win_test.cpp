#include <gtest/gtest.h>
#include <windows.h>

#include "camera/discovery.h"

namespace vantrel::camera {
namespace {

// In code page 936 the bytes 0x81 0x56 are one character; its second byte is an ASCII "V". The
// identifiers are looked for in the text, not in the bytes, so that "V" does not start "VID_0BDA".
TEST(CameraDiscoveryWin, DoubleByteCharacterDoesNotFakeAnIdentifier) {
  if (GetACP() != 936) GTEST_SKIP() << "needs the code page 936 of a Chinese system";
  EXPECT_FALSE(MatchesCameraTable("usb#\x81VID_0BDA&PID_5187"));
  EXPECT_TRUE(MatchesCameraTable("usb#\x81\x56#VID_0BDA&PID_5187"));
}

}  // namespace
}  // namespace vantrel::camera
