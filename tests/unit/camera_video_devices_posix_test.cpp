#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "camera/discovery.h"
#include "platform/video_devices_posix.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// A sysfs tree as the kernel lays it out for a USB camera (video0, its identifiers two levels
// above the interface) and for a capture device on no USB bus (video1).
class SysfsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vantrel-sysfs-" + std::to_string(::getpid()));
    const fs::path usb = root_ / "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    fs::create_directories(usb / "1-2:1.0/video4linux/video0");
    std::ofstream(usb / "idVendor") << "0bda\n";
    std::ofstream(usb / "idProduct") << "5187\n";
    const fs::path platform_device = root_ / "devices/platform/vivid.0";
    fs::create_directories(platform_device);
    fs::create_directories(root_ / "class/video4linux/video0");
    fs::create_directories(root_ / "class/video4linux/video1");
    fs::create_directory_symlink(usb / "1-2:1.0", root_ / "class/video4linux/video0/device");
    fs::create_directory_symlink(platform_device, root_ / "class/video4linux/video1/device");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(SysfsTree, NamesCarryTheUsbIdentifiersSoTheOneMatchingRuleApplies) {
  const std::string usb_name = V4l2DisplayName(root_ / "class/video4linux", 0);
  EXPECT_EQ(usb_name, "usb#vid_0bda&pid_5187#1-2:1.0#video0");
  EXPECT_TRUE(camera::MatchesCameraTable(usb_name));

  EXPECT_EQ(V4l2DisplayName(root_ / "class/video4linux", 1), "v4l2#video1");
  EXPECT_EQ(V4l2DisplayName(root_ / "class/video4linux", 7), "v4l2#video7");  // no such node
}

}  // namespace
}  // namespace vantrel::platform
