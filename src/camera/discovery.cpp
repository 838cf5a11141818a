#include "camera/discovery.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/codepage.h"

namespace vantrel::camera {
namespace {

struct CameraModel {
  std::string_view vendor;
  std::string_view product;
};
// The supported USB camera models.
constexpr std::array<CameraModel, 3> kCameraTable = {{
    {"VID_0BDA", "PID_5187"},
    {"VID_32E6", "PID_9221"},
    {"VID_0A50", "PID_6100"},
}};

bool FileExists(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

}  // namespace

bool MatchesCameraTable(std::string_view display_name) {
  // Upper-case the ANSI bytes (ASCII letters only), then look for the identifiers in the text
  // those bytes stand for, so that a double-byte character can never fake a match.
  std::string upper(display_name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const std::string text = platform::AnsiToUtf8(upper);
  for (const CameraModel& model : kCameraTable) {
    if (text.find(model.vendor) != std::string::npos && text.find(model.product) != std::string::npos) return true;
  }
  return false;
}

CameraLocation LocateCamera(const DeviceWalk& walk) {
  CameraLocation location;
  walk([&](std::optional<std::string_view> name) {
    if (!name) return true;  // skipped: neither matched nor counted
    if (MatchesCameraTable(*name)) {
      location.found = true;
      return false;
    }
    ++location.index;
    return true;
  });
  return location;
}

std::string VirtualCameraClip() {
  const char* clip = std::getenv("VANTREL_VIRTUAL_CAMERA");
  return clip ? std::string(clip) : std::string();
}

CameraLocation FindCamera() {
  CameraLocation location;
  if (const std::string clip = VirtualCameraClip(); !clip.empty()) {
    location.found = FileExists(clip);
  } else {
    location = LocateCamera(&platform::WalkVideoInputDevices);
  }
  return location;
}

}  // namespace vantrel::camera
