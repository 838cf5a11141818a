#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "camera/discovery.h"

namespace vantrel::camera {
namespace {

TEST(CameraDiscovery, MatchingRule) {
  struct Case {
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      // Device paths as DirectShow shows them: lower case, joined by "&".
      {R"(@device:pnp:\\?\usb#vid_0bda&pid_5187&mi_00#6&2a1b3c4d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global)", true},
      {R"(@device:pnp:\\?\usb#vid_32e6&pid_9221&mi_00#7&1&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global)", true},
      {R"(@device:pnp:\\?\usb#vid_0a50&pid_6100#5&0&0#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global)", true},
      {"USB#VID_0A50&PID_6100", true},
      {"usb#Vid_0bDa&PiD_5187", true},
      // The two texts are looked for apart: any order, any segment.
      {"pid_9221#something#vid_32e6", true},
      // The form the Linux build gives its V4L2 devices.
      {"usb#vid_0bda&pid_5187#1-1.2:1.0#video0", true},
      // A vendor without its product, or the halves of two rows, match nothing.
      {"usb#vid_32e6&pid_9999", false},
      {"usb#vid_0bda&pid_9221", false},
      {"usb#vid_0bd&pid_5187", false},
      {"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Virtual Cam", false},
      {"", false},
      {"v4l2#video1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesCameraTable(c.name), c.matches) << c.name;
}

// A walk over a fixed device list; nullopt stands for a device whose name cannot be read.
struct FakeDevices {
  std::vector<std::optional<std::string>> devices;
  int examined = 0;

  CameraLocation Locate() {
    return LocateCamera([this](const platform::VideoDeviceVisitor& visit) {
      for (const auto& device : devices) {
        ++examined;
        if (!visit(device ? std::optional<std::string_view>(*device) : std::nullopt)) return;
      }
    });
  }
};

TEST(CameraDiscovery, CountingRule) {
  const std::string supported = "usb#vid_0bda&pid_5187&mi_00";
  const std::string other_supported = "usb#vid_0a50&pid_6100";
  const std::string webcam = "usb#vid_046d&pid_0825&mi_00";
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> devices;
    CameraLocation expected;
    int examined;
  };
  const Case cases[] = {
      {"first device", {supported, webcam}, {true, 0}, 1},
      {"behind two others", {webcam, webcam, supported}, {true, 2}, 3},
      {"unreadable device before it is not counted", {std::nullopt, supported}, {true, 0}, 2},
      {"only readable devices count", {webcam, std::nullopt, std::nullopt, supported}, {true, 1}, 4},
      {"the first of two supported wins", {webcam, other_supported, supported}, {true, 1}, 2},
      {"vendor alone is not enough", {"usb#vid_32e6&pid_0001", supported}, {true, 1}, 2},
      {"no devices", {}, {false, 0}, 0},
  };
  for (const auto& c : cases) {
    FakeDevices walk{c.devices};
    const CameraLocation found = walk.Locate();
    EXPECT_EQ(found.found, c.expected.found) << c.what;
    if (c.expected.found) {
      EXPECT_EQ(found.index, c.expected.index) << c.what;
    }
    EXPECT_EQ(walk.examined, c.examined) << c.what;
  }
  FakeDevices none{{webcam, std::nullopt}};
  EXPECT_FALSE(none.Locate().found);
}

}  // namespace
}  // namespace vantrel::camera
