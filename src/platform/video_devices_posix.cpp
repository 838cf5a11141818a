#include "platform/video_devices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/video_devices_posix.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// The highest N of the /dev/videoN nodes, or -1 when there are none.
int HighestVideoNode() {
  int highest = -1;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= 5 || name.compare(0, 5, "video") != 0 || name.size() > 9) continue;
    int number = 0;
    bool digits = true;
    for (std::size_t i = 5; i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) digits = false;
      else number = number * 10 + (name[i] - '0');
    }
    if (digits && number > highest) highest = number;
  }
  return highest;
}

bool IsCaptureDevice(const std::string& node) {
  const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability caps{};
  const bool queried = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
  ::close(fd);
  if (!queried) return false;
  const __u32 own = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  return (own & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

std::string ReadFirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

// The node's USB device is the nearest directory above its sysfs device that has idVendor and
// idProduct. The name carries both in the lower-case "vid_XXXX&pid_XXXX" form of a Windows device
// path, so the one matching rule serves both systems.
std::string V4l2DisplayName(const std::filesystem::path& class_dir, int number) {
  const std::string node = "video" + std::to_string(number);
  std::error_code error;
  const fs::path device = fs::canonical(class_dir / node / "device", error);
  if (error) return "v4l2#" + node;
  for (fs::path dir = device; dir.has_relative_path(); dir = dir.parent_path()) {
    if (fs::exists(dir / "idVendor", error) && fs::exists(dir / "idProduct", error)) {
      return "usb#vid_" + ReadFirstLine(dir / "idVendor") + "&pid_" + ReadFirstLine(dir / "idProduct") + "#" +
             device.filename().string() + "#" + node;
    }
  }
  return "v4l2#" + node;
}

void WalkVideoInputDevices(const VideoDeviceVisitor& visit) {
  // Every number up to the highest node takes a place, as the capture library numbers cameras by
  // the node; numbers that are no capture device get a name that matches nothing.
  const int highest = HighestVideoNode();
  for (int number = 0; number <= highest; ++number) {
    const std::string node = "/dev/video" + std::to_string(number);
    const std::string name = IsCaptureDevice(node) ? V4l2DisplayName("/sys/class/video4linux", number) : std::string();
    if (!visit(std::string_view(name))) return;
  }
}

}  // namespace vantrel::platform
