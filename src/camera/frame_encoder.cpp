/*
 * Turns a capture into JPEG: pixels are encoded, camera JPEG is transcoded, and camera JPEG the
 * transcoder cannot handle is decoded and encoded anew. last_route_ keeps the outcome, which also
 * picks the log bit.
 */
#include "camera/frame_encoder.h"

#include <opencv2/imgcodecs.hpp>

#include "camera/jpeg_base64.h"
#include "common/log.h"

namespace vantrel::camera {

namespace {

// A capture that hands over the camera's bytes gives them as one row of 8-bit values.
bool HoldsBytes(const cv::Mat& captured) {
  return !captured.empty() && captured.type() == CV_8UC1 && captured.rows == 1 && captured.isContinuous();
}

}  // namespace

bool FrameEncoder::HoldsJpeg(const cv::Mat& captured) {
  return HoldsBytes(captured) && LooksLikeJpeg(captured.data, captured.total());
}

bool FrameEncoder::Encode(const cv::Mat& captured, int quality, bool mirrored, std::vector<unsigned char>& jpeg) {
  if (!HoldsBytes(captured)) {
    last_route_ = JpegRoute::kTranscoded;
    return EncodeJpeg(captured, quality, mirrored, jpeg);
  }
  last_route_ = TranscodeJpeg(captured.data, captured.total(), quality, mirrored, jpeg, coefficients_);
  // No fallback means done or corrupt; a corrupt frame is not tried again by decoding.
  if (!IsFallback(last_route_)) {
    if (last_route_ == JpegRoute::kCorrupt) LogOnce(last_route_);
    return last_route_ != JpegRoute::kCorrupt;
  }
  LogOnce(last_route_);
  bool decoded = false;
  try {
    cv::imdecode(captured, cv::IMREAD_COLOR, &decoded_);
    decoded = !decoded_.empty();
  } catch (const cv::Exception&) {
  }
  if (!decoded) {
    // Overwrites the fallback cause, so LastRoute reports corruption; after a successful decode
    // the cause stays.
    last_route_ = JpegRoute::kCorrupt;
    LogOnce(last_route_);
    jpeg.clear();
    return false;
  }
  return EncodeJpeg(decoded_, quality, mirrored, jpeg);
}

void FrameEncoder::LogOnce(JpegRoute route) {
  const unsigned bit = 1u << static_cast<unsigned>(route);
  // Sets the bit and fetches the old mask in one atomic step: for a route of value 2 the bit is 4,
  // so the first call finds it clear and logs, and the next returns here.
  if ((logged_causes_.fetch_or(bit) & bit) != 0) return;
  if (route == JpegRoute::kCorrupt) {
    WriteLog("camera", "a frame from the camera is not a readable JPEG: the page gets an empty picture for it "
                       "(said once while this camera is open)");
    return;
  }
  WriteLog("camera", "frames are decoded and encoded again: " + std::string(RouteCause(route)) +
                         " (said once while this camera is open)");
}

}  // namespace vantrel::camera
