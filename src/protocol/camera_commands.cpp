#include "protocol/camera_commands.h"

#include "camera/capture.h"
#include "common/messages.h"
#include "common/outbound.h"
#include "desktop/ui.h"
#include "protocol/resolution_argument.h"

namespace vantrel::protocol {
namespace {
// An open always streams at the rate of small frames, whatever size the camera gives.
constexpr unsigned kOpenInterval = 60;
}  // namespace

void PiboOpenCamera() {
  if (camera::OpenCamera() != 0) SendError(kErrorOpenCamera);
  // The stream runs also after a failed open: the page then gets empty frames.
  desktop::StartFrameTimer(kOpenInterval);
}

void PiboGetResolution() { SendToPc(TextMessage(kResolutionPrefix, camera::GetResolutionList())); }

void PiboSetResolution(const std::string& argument) {
  const FrameSize size = ParseResolutionArgument(argument);
  if (camera::SetResolution(size.width, size.height) != 0) SendError(kErrorSetResolution);
  desktop::StartFrameTimer(FrameIntervalForWidth(size.width));
}

void PiboSetLRMirror() { camera::ToggleMirror(); }

void PiboTakePhoto() { camera::RequestPhoto(); }

void PiboCloseCamera() {
  desktop::StopFrameTimer();
  camera::CloseCamera();
}

}  // namespace vantrel::protocol
