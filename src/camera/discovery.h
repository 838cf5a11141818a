#pragma once
// Finding the one supported camera among the system's video input devices.
#include <functional>
#include <string>
#include <string_view>

#include "platform/video_devices.h"

namespace vantrel::camera {

// True when the display name (ANSI text) carries the vendor and the product identifier of one row
// of the supported camera table, in any order and any letter case.
bool MatchesCameraTable(std::string_view display_name);

struct CameraLocation {
  bool found = false;
  int index = 0;  // the capture library's camera number; meaningless when not found
  bool operator==(const CameraLocation&) const = default;
};

// A walk over devices, as platform::WalkVideoInputDevices does it.
using DeviceWalk = std::function<void(const platform::VideoDeviceVisitor&)>;

// The first matching device of one walk. Devices without a name are left out of the count; the
// walk ends at the first match.
CameraLocation LocateCamera(const DeviceWalk& walk);

// The video file named by VANTREL_VIRTUAL_CAMERA, or empty text when the system's devices are used.
std::string VirtualCameraClip();

// One discovery run from scratch: the virtual camera at index 0 when VANTREL_VIRTUAL_CAMERA names
// an existing file (none when it names a missing one), else the system's devices.
CameraLocation FindCamera();

}  // namespace vantrel::camera
