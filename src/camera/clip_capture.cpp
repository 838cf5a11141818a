#include "camera/clip_capture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/dynlib.h"
#include "platform/files.h"

namespace vantrel::camera {

ClipCapture::ClipCapture(std::string path) : path_(std::move(path)) {
  // The C library opens files through the code page, as a device library does.
  file_.reset(std::fopen(platform::PathForLibrary(path_).c_str(), "rb"));
  if (!file_) return;
  frames_ = FindAviFrames(file_.get());
  cv::Mat first;
  try {
    if (!frames_.empty() && ReadFrameBytes(0, first)) cv::imdecode(first, cv::IMREAD_COLOR, &decoded_);
  } catch (const cv::Exception&) {
    decoded_.release();
  }
  if (decoded_.empty()) {
    release();
    return;
  }
  native_ = size_ = decoded_.size();
}

void ClipCapture::release() {
  file_.reset();
  frames_.clear();
}

bool ClipCapture::ReadFrameBytes(std::size_t index, cv::Mat& bytes) {
  const AviFrame& frame = frames_[index];
  // Grown with room to spare, so the slightly different sizes of a stream's frames fit one buffer.
  if (storage_.empty() || static_cast<std::uint64_t>(storage_.cols) < frame.size) {
    storage_.create(1, static_cast<int>(frame.size + frame.size / 2 + 4096), CV_8UC1);
  }
  if (std::fseek(file_.get(), static_cast<long>(frame.offset), SEEK_SET) != 0 ||
      std::fread(storage_.data, 1, frame.size, file_.get()) != frame.size) {
    return false;
  }
  bytes = storage_.colRange(0, static_cast<int>(frame.size));
  return true;
}

bool ClipCapture::read(cv::OutputArray image) {
  // A clip moved away is a camera unplugged: the open file would play on, a camera would not.
  if (!isOpened() || !platform::PathExists(path_)) {
    image.release();
    return false;
  }
  const std::size_t index = next_ % frames_.size();
  next_ = index + 1;
  cv::Mat bytes;
  if (!ReadFrameBytes(index, bytes)) {
    image.release();
    return false;
  }
  if (!convert_) {
    bytes.copyTo(image);  // a vector the caller keeps takes it without allocating
    return true;
  }
  try {
    cv::imdecode(bytes, cv::IMREAD_COLOR, &decoded_);
    if (decoded_.empty()) {
      image.release();
      return false;
    }
    if (decoded_.size() == size_) {
      image.assign(decoded_);
    } else {
      cv::resize(decoded_, image, size_, 0, 0, cv::INTER_LINEAR);
    }
  } catch (const cv::Exception&) {
    image.release();
    return false;
  }
  return true;
}

bool ClipCapture::set(int property, double value) {
  if (!isOpened()) return false;
  switch (property) {
    case cv::CAP_PROP_FRAME_WIDTH:
    case cv::CAP_PROP_FRAME_HEIGHT:
      // Like a camera, refuse sizes it cannot give instead of failing later.
      if (!(value >= 1 && value <= kMaxSide)) return false;
      (property == cv::CAP_PROP_FRAME_WIDTH ? size_.width : size_.height) = static_cast<int>(value);
      if (size_ != native_) convert_ = true;
      return true;
    case cv::CAP_PROP_CONVERT_RGB:
      // Its JPEG has the file's size only: at any other size it gives decoded pictures.
      if (value == 0 && size_ != native_) return false;
      convert_ = value != 0;
      return true;
    case cv::CAP_PROP_FOURCC:
      return static_cast<int>(value) == cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    default:
      return false;
  }
}

double ClipCapture::get(int property) const {
  switch (property) {
    case cv::CAP_PROP_FRAME_WIDTH: return size_.width;
    case cv::CAP_PROP_FRAME_HEIGHT: return size_.height;
    case cv::CAP_PROP_CONVERT_RGB: return convert_ ? 1 : 0;
    case cv::CAP_PROP_FOURCC: return cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    case cv::CAP_PROP_BACKEND: return cv::CAP_OPENCV_MJPEG;
    case cv::CAP_PROP_FRAME_COUNT: return static_cast<double>(frames_.size());
    default: return 0;
  }
}

}  // namespace vantrel::camera
