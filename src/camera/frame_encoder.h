#pragma once
// What the capture delivered, made into the JPEG a page gets: the camera's own JPEG bytes go the
// coefficient route (jpeg_transcode), and where that cannot give the same picture they are decoded
// and encoded again; decoded pictures (BGR) are encoded. Each cause of a fallback, and a frame
// that is no readable JPEG, is logged once per camera. Encode runs on the camera thread only.
#include <atomic>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "camera/coefficient_arena.h"
#include "camera/jpeg_transcode.h"

namespace vantrel::camera {

class FrameEncoder {
 public:
  // Writes the JPEG of `captured` at `quality` into `jpeg` (storage reused). False, with `jpeg`
  // empty, when there is no picture to send: an empty capture, a corrupt frame, an image the
  // encoder refuses. The route taken is kept for LastRoute.
  bool Encode(const cv::Mat& captured, int quality, bool mirrored, std::vector<unsigned char>& jpeg);

  // A new camera (or the same one opened again): each cause may be logged once more. Any thread.
  void ForgetLoggedCauses() { logged_causes_ = 0; }

  // The route of the last frame of camera JPEG (kTranscoded for decoded pictures too).
  JpegRoute LastRoute() const { return last_route_; }

  // Whether a capture holds a camera's JPEG bytes rather than decoded pixels.
  static bool HoldsJpeg(const cv::Mat& captured);

 private:
  void LogOnce(JpegRoute route);

  cv::Mat decoded_;  // the fallback's picture, reused while the size stays
  CoefficientArena coefficients_;  // the coefficient route's, kept from frame to frame
  std::atomic<unsigned> logged_causes_{0};
  JpegRoute last_route_ = JpegRoute::kTranscoded;
};

}  // namespace vantrel::camera
