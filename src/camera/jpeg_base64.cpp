#include "camera/jpeg_base64.h"

#include <opencv2/imgcodecs.hpp>

#include "common/base64.h"

namespace vantrel::camera {

bool EncodeJpeg(const cv::Mat& image, int quality, std::vector<unsigned char>& jpeg) {
  jpeg.clear();
  if (image.empty()) return false;
  try {
    if (cv::imencode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_QUALITY, quality})) return true;
  } catch (const cv::Exception&) {
    // The encoder asserts on images it cannot take (for example two channels).
  }
  jpeg.clear();
  return false;
}

void AppendJpegBase64(std::string& out, const cv::Mat& image, int quality, std::vector<unsigned char>& jpeg) {
  if (EncodeJpeg(image, quality, jpeg)) AppendBase64Unpadded(out, jpeg.data(), jpeg.size());
}

}  // namespace vantrel::camera
