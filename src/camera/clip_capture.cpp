#include "camera/clip_capture.h"

#include <opencv2/imgproc.hpp>

#include "platform/dynlib.h"
#include "platform/files.h"

namespace vantrel::camera {

ClipCapture::ClipCapture(std::string path) : path_(std::move(path)) {
  // OpenCV's own MJPEG reader needs no FFmpeg, so a clip plays the same on both builds.
  try {
    // OpenCV opens files through the code page, as a device library does.
    cv::VideoCapture::open(platform::PathForLibrary(path_), cv::CAP_OPENCV_MJPEG);
  } catch (const cv::Exception&) {
  }
  if (!isOpened()) return;
  size_ = cv::Size(static_cast<int>(cv::VideoCapture::get(cv::CAP_PROP_FRAME_WIDTH)),
                   static_cast<int>(cv::VideoCapture::get(cv::CAP_PROP_FRAME_HEIGHT)));
}

bool ClipCapture::read(cv::OutputArray image) {
  // A clip moved away is a camera unplugged: the open file would play on, a camera would not.
  if (!platform::PathExists(path_)) {
    image.release();
    return false;
  }
  if (!ReadFromFile(image) && !(StartOver() && ReadFromFile(image))) {
    image.release();
    return false;
  }
  if (size_.width > 0 && size_.height > 0 && image.size() != size_) {
    const cv::Mat original = image.getMat();
    cv::resize(original, image, size_, 0, 0, cv::INTER_LINEAR);
  }
  return true;
}

bool ClipCapture::ReadFromFile(cv::OutputArray image) {
  try {
    return cv::VideoCapture::read(image) && !image.empty();
  } catch (const cv::Exception&) {
    return false;
  }
}

bool ClipCapture::StartOver() {
  try {
    if (cv::VideoCapture::set(cv::CAP_PROP_POS_FRAMES, 0)) return true;
    return cv::VideoCapture::open(path_, cv::CAP_OPENCV_MJPEG);
  } catch (const cv::Exception&) {
    return false;
  }
}

bool ClipCapture::set(int property, double value) {
  const bool side = property == cv::CAP_PROP_FRAME_WIDTH || property == cv::CAP_PROP_FRAME_HEIGHT;
  if (!side) return cv::VideoCapture::set(property, value);
  // Like a camera, refuse sizes it cannot give instead of failing later.
  if (!isOpened() || !(value >= 1 && value <= kMaxSide)) return false;
  (property == cv::CAP_PROP_FRAME_WIDTH ? size_.width : size_.height) = static_cast<int>(value);
  return true;
}

double ClipCapture::get(int property) const {
  if (property == cv::CAP_PROP_FRAME_WIDTH) return size_.width;
  if (property == cv::CAP_PROP_FRAME_HEIGHT) return size_.height;
  return cv::VideoCapture::get(property);
}

}  // namespace vantrel::camera
