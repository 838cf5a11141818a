#pragma once
// The camera operations the camera commands and the frame stream use, on the process's one camera.
#include <string>

#include <opencv2/core.hpp>

#include "camera/camera.h"
#include "camera/frame_stream.h"

namespace vantrel::camera {

// The process's one camera, with discovery and the capture library (or the virtual camera).
Camera& TheCamera();
// The camera thread of that camera, at the pace Vantrel.ini sets; its ticks send to the "/pc" page.
FrameStream& TheFrameStream();

int OpenCamera();
std::string GetResolutionList();
int SetResolution(int width, int height);
void ToggleMirror();
void RequestPhoto();
void CloseCamera();  // also stops the stream until the next tick

// Base64 of the image's JPEG encoding, or empty text for an image without pixels or one the
// encoder refuses.
std::string EncodeJpegBase64(const cv::Mat& image, int quality);

}  // namespace vantrel::camera
