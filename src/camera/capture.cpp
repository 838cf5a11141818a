/*
 * Ties one camera and one frame stream, both made on first use, to free functions. Commands go
 * straight to the camera, while the stream's thread calls Tick, whose result tells the stream
 * whether a picture came.
 */
#include "camera/capture.h"

#include <vector>

#include "camera/clip_capture.h"
#include "camera/discovery.h"
#include "camera/frame_stream.h"
#include "camera/jpeg_base64.h"
#include "common/outbound.h"

namespace vantrel::camera {
namespace {

std::unique_ptr<cv::VideoCapture> OpenFoundCamera(const CameraLocation& where) {
  // A named clip wins over the devices, and where.index goes unused for it.
  if (const std::string clip = VirtualCameraClip(); !clip.empty()) return std::make_unique<ClipCapture>(clip);
  return std::make_unique<cv::VideoCapture>(where.index);
}

}  // namespace

Camera& TheCamera() {
  static Camera camera(&FindCamera, &OpenFoundCamera);
  return camera;
}

FrameStream& TheFrameStream() {
  static FrameStream stream([] { return TheCamera().Tick(&vantrel::SendToPc); }, PaceSetting());
  return stream;
}

int OpenCamera() { return TheCamera().Open(); }
std::string GetResolutionList() { return TheCamera().ResolutionList(); }
int SetResolution(int width, int height) { return TheCamera().SetResolution(width, height); }
void ToggleMirror() { TheCamera().ToggleMirror(); }
void RequestPhoto() { TheCamera().RequestPhoto(); }
void CloseCamera() {
  // Stopping first keeps the stream from asking for more frames while the capture closes; it does
  // not wait for a tick already running.
  TheFrameStream().Stop();
  TheCamera().Close();
}

std::string EncodeJpegBase64(const cv::Mat& image, int quality) {
  std::string text;
  std::vector<unsigned char> jpeg;
  AppendJpegBase64(text, image, quality, /*mirrored=*/false, jpeg);
  return text;
}

}  // namespace vantrel::camera
