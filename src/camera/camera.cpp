#include "camera/camera.h"

#include <thread>

#include "camera/jpeg_base64.h"
#include "common/base64.h"
#include "common/log.h"
#include "common/messages.h"

namespace vantrel::camera {
namespace {

// 'M' 'J' 'P' 'G' as a little-endian format code.
constexpr int kMjpg = 'M' | 'J' << 8 | 'P' << 16 | 'G' << 24;

// The four letters of a format code, or its number when they are not printable.
std::string FormatName(double code) {
  const auto value = static_cast<unsigned>(static_cast<long long>(code));
  std::string name;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((value >> (8 * i)) & 0xFF);
    if (c < 0x20 || c > 0x7E) return value == 0 ? std::string("an unknown format") : std::to_string(value);
    name += c;
  }
  return name;
}

// Backends that hand over the camera's JPEG bytes untouched when asked not to convert: V4L2, and
// the virtual camera's clip, which names OpenCV's MJPEG file format as its backend.
bool HandsOverJpeg(double backend) {
  const int api = static_cast<int>(backend);
  return api == cv::CAP_V4L2 || api == cv::CAP_OPENCV_MJPEG;
}

}  // namespace

Camera::Camera(Finder find, Opener open)
    : find_(std::move(find)), open_(std::move(open)), capture_(std::make_unique<cv::VideoCapture>()) {}

int Camera::Open() {
  const CameraLocation where = find_();
  if (!where.found) return -1;

  std::lock_guard lock(capture_lock_);
  // A camera device serves one capture at a time (V4L2 refuses a second open; DirectShow lets it
  // share the first one's device, and releasing the first then leaves it reading nothing), so the
  // running capture is released before the new one opens. A new capture that does not open leaves
  // the camera closed.
  capture_->release();
  std::unique_ptr<cv::VideoCapture> fresh;
  try {
    fresh = open_(where);
  } catch (const cv::Exception&) {
  }
  if (!fresh || !fresh->isOpened()) return -1;
  capture_ = std::move(fresh);
  RequestMjpgLocked();
  UseDeliveredFormatLocked();
  encoder_.ForgetLoggedCauses();
  // Cleared with the capture in hand, so a close or resize that came in meanwhile cannot leave a
  // flag set on the camera just opened.
  closing_ = false;
  resizing_ = false;
  width_ = height_ = 0;
  failed_reads_ = 0;
  gone_ = false;
  return 0;
}

std::string Camera::ResolutionList() {
  return find_().found ? std::string(kResolutionList) : std::string();
}

int Camera::SetResolution(int width, int height) {
  {
    std::lock_guard lock(capture_lock_);
    if (!capture_->isOpened()) return -1;
    resizing_ = true;
    try {
      const bool in_effect = capture_->get(cv::CAP_PROP_FRAME_WIDTH) == static_cast<double>(width) &&
                             capture_->get(cv::CAP_PROP_FRAME_HEIGHT) == static_cast<double>(height);
      if (!in_effect) {
        RequestMjpgLocked();
        // Whether the device took the size is not checked: a refused size is not an error here.
        capture_->set(cv::CAP_PROP_FRAME_WIDTH, width);
        capture_->set(cv::CAP_PROP_FRAME_HEIGHT, height);
        UseDeliveredFormatLocked();
      }
      width_ = width;
      height_ = height;
    } catch (const cv::Exception&) {
    }
  }
  // Let the device settle; ticks meanwhile send empty frames.
  std::this_thread::sleep_for(kSettleTime);
  resizing_ = false;
  return 0;
}

void Camera::ToggleMirror() { ++mirror_count_; }

void Camera::RequestPhoto() { photo_requested_ = true; }

void Camera::Close() {
  std::lock_guard lock(capture_lock_);
  gone_ = false;  // a camera the page closed is not looked for, also while it is away
  if (!capture_->isOpened()) return;
  closing_ = true;
  capture_->release();
}

void Camera::RequestMjpgLocked() {
  try {
    if (capture_->get(cv::CAP_PROP_FOURCC) != kMjpg) capture_->set(cv::CAP_PROP_FOURCC, kMjpg);
  } catch (const cv::Exception&) {
  }
}

void Camera::UseDeliveredFormatLocked() {
  own_jpeg_ = false;
  try {
    const double format = capture_->get(cv::CAP_PROP_FOURCC);
    const bool own_jpeg = format == kMjpg && HandsOverJpeg(capture_->get(cv::CAP_PROP_BACKEND)) &&
                          capture_->set(cv::CAP_PROP_CONVERT_RGB, 0);
    own_jpeg_ = own_jpeg;
    if (!own_jpeg) capture_->set(cv::CAP_PROP_CONVERT_RGB, 1);
    const std::string size = std::to_string(static_cast<int>(capture_->get(cv::CAP_PROP_FRAME_WIDTH))) + "*" +
                             std::to_string(static_cast<int>(capture_->get(cv::CAP_PROP_FRAME_HEIGHT)));
    WriteLog("camera", "the camera delivers " + FormatName(format) + " at " + size +
                           (own_jpeg ? ": frames are made from its own JPEG" : ": frames are encoded from decoded pictures"));
  } catch (const cv::Exception&) {
  }
}

bool Camera::ReadLocked() {
  try {
    if (own_jpeg_) {
      // Into a vector: its storage stays when the next frame's JPEG is a little bigger or smaller,
      // where a matrix would be allocated anew for every size.
      if (capture_->read(camera_jpeg_) && !camera_jpeg_.empty()) {
        frame_ = cv::Mat(1, static_cast<int>(camera_jpeg_.size()), CV_8UC1, camera_jpeg_.data());
        return true;
      }
    } else if (capture_->read(frame_) && !frame_.empty()) {
      return true;
    }
  } catch (const cv::Exception&) {
  }
  frame_.release();
  return false;
}

void Camera::NoteFailedReadLocked() {
  if (gone_ || ++failed_reads_ < kFailedReadsUntilGone) return;
  gone_ = true;
  next_look_ = std::chrono::steady_clock::now() + kLookAgainEvery;
  WriteLog("camera", "the camera gives no pictures (" + std::to_string(failed_reads_) +
                         " reads failed in a row): it is looked for again every " +
                         std::to_string(kLookAgainEvery.count()) + " s");
}

bool Camera::ReopenLocked() {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_look_) return false;
  next_look_ = now + kLookAgainEvery;
  const CameraLocation where = find_();
  if (!where.found) return false;
  capture_->release();  // the device serves one capture at a time
  std::unique_ptr<cv::VideoCapture> fresh;
  try {
    fresh = open_(where);
  } catch (const cv::Exception&) {
    fresh.reset();
  }
  if (!fresh || !fresh->isOpened()) return false;
  capture_ = std::move(fresh);
  RequestMjpgLocked();
  try {
    if (width_ > 0 && height_ > 0) {
      capture_->set(cv::CAP_PROP_FRAME_WIDTH, width_);
      capture_->set(cv::CAP_PROP_FRAME_HEIGHT, height_);
    }
  } catch (const cv::Exception&) {
  }
  UseDeliveredFormatLocked();
  encoder_.ForgetLoggedCauses();
  gone_ = false;
  failed_reads_ = 0;
  WriteLog("camera", width_ > 0 ? "the camera is back: streaming goes on at " + std::to_string(width_) + "*" +
                                      std::to_string(height_)
                                : std::string("the camera is back: streaming goes on"));
  return true;
}

void Camera::AppendEncoded(std::string& out, const cv::Mat& frame, int quality) {
  if (encoder_.Encode(frame, quality, Mirrored(), jpeg_buffer_)) {
    AppendBase64Unpadded(out, jpeg_buffer_.data(), jpeg_buffer_.size());
  }
}

void Camera::AppendFrame(std::string& out) {
  {
    std::unique_lock lock(capture_lock_, std::try_to_lock);
    if (!lock.owns_lock() || closing_ || resizing_) return;
    if (gone_ && !ReopenLocked()) return;
    if (!capture_->isOpened()) return;
    if (!ReadLocked()) {
      NoteFailedReadLocked();
      return;
    }
    failed_reads_ = 0;
  }
  AppendEncoded(out, frame_, kFrameQuality);
}

void Camera::AppendPhoto(std::string& out) {
  {
    std::lock_guard lock(capture_lock_);
    if (!capture_->isOpened()) return;
    if (!ReadLocked()) return;
  }
  AppendEncoded(out, frame_, kPhotoQuality);
}

bool Camera::Tick(const Sender& send) {
  message_.assign(kFramePrefix);
  AppendFrame(message_);
  const bool picture = message_.size() > kFramePrefix.size();
  message_.append("\"}");
  send(message_);
  // Taken before the photo is read, so a request that comes in meanwhile waits for the next tick.
  if (!photo_requested_.exchange(false)) return picture;
  message_.assign(kPhotoPrefix);
  AppendPhoto(message_);
  message_.append("\"}");
  send(message_);
  return picture;
}

}  // namespace vantrel::camera
