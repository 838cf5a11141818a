#pragma once
// The system's video input devices, as camera discovery walks them.
#include <functional>
#include <optional>
#include <string_view>

namespace vantrel::platform {

// Receives one device: its display name as ANSI text, or nothing when the device would not give
// its property storage or its name. Returns false to end the walk.
using VideoDeviceVisitor = std::function<bool(std::optional<std::string_view> display_name)>;

// Walks the video input devices in the order in which the capture library numbers them.
// Windows: the DirectShow video input category with COM initialised on the calling thread for the
// length of the walk; names are the moniker display names. Linux: /dev/video0 up to the highest
// V4L2 node, one entry per number, as the capture library opens camera N at /dev/videoN; a USB
// capture device is named "usb#vid_XXXX&pid_XXXX#<interface>#videoN", any other number gets a
// name without USB identifiers.
void WalkVideoInputDevices(const VideoDeviceVisitor& visit);

}  // namespace vantrel::platform
