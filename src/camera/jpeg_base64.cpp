#include "camera/jpeg_base64.h"

#include <opencv2/imgcodecs.hpp>

#include "camera/bgr_jpeg.h"
#include "common/base64.h"

namespace vantrel::camera {

bool EncodeJpeg(const cv::Mat& image, int quality, bool mirrored, std::vector<unsigned char>& jpeg) {
  jpeg.clear();
  if (image.empty()) return false;
  // Cameras deliver BGR; that case is encoded directly, mirrored on the way in.
  if (image.type() == CV_8UC3) return EncodeBgrJpeg(image, quality, mirrored, jpeg);
  try {
    cv::Mat flipped;
    if (mirrored) cv::flip(image, flipped, 1);
    if (cv::imencode(".jpg", mirrored ? flipped : image, jpeg, {cv::IMWRITE_JPEG_QUALITY, quality})) return true;
  } catch (const cv::Exception&) {
    // The encoder asserts on images it cannot take (for example two channels).
  }
  jpeg.clear();
  return false;
}

void AppendJpegBase64(std::string& out, const cv::Mat& image, int quality, bool mirrored,
                      std::vector<unsigned char>& jpeg) {
  if (EncodeJpeg(image, quality, mirrored, jpeg)) AppendBase64Unpadded(out, jpeg.data(), jpeg.size());
}

}  // namespace vantrel::camera
