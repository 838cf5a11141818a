#pragma once
// Linux only: the display name of a V4L2 node, open to tests that build a sysfs tree of their own.
#include <filesystem>
#include <string>

namespace vantrel::platform {

// "usb#vid_XXXX&pid_XXXX#<interface>#videoN" for a node of a USB device, "v4l2#videoN" otherwise.
// class_dir is /sys/class/video4linux on a running system.
std::string V4l2DisplayName(const std::filesystem::path& class_dir, int number);

}  // namespace vantrel::platform
