#pragma once
// The service's one camera: the capture, the mirror state, the photo request, the busy flags and
// the frame pipeline of the stream. Client threads run the commands; the camera thread (FrameStream)
// runs Tick.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "camera/discovery.h"
#include "camera/frame_encoder.h"

namespace vantrel::camera {

inline constexpr std::string_view kResolutionList =
    "640*480@800*600@1024*768@1280*720@1600*1200@1920*1080@2048*1536@2560*1440@2592*1944";
inline constexpr std::chrono::milliseconds kSettleTime{300};
// Failed reads in a row after which the camera counts as gone (unplugged), and how often a gone
// camera is looked for again.
inline constexpr int kFailedReadsUntilGone = 20;
inline constexpr std::chrono::seconds kLookAgainEvery{3};

class Camera {
 public:
  using Finder = std::function<CameraLocation()>;
  // Makes a capture for a found camera; it may come back closed, or null.
  using Opener = std::function<std::unique_ptr<cv::VideoCapture>(const CameraLocation&)>;
  using Sender = std::function<void(std::string_view)>;

  Camera(Finder find, Opener open);
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Client threads.
  int Open();                         // 0, or -1 when no camera is found or it does not open
  std::string ResolutionList();       // the fixed list, or empty text without a camera
  int SetResolution(int width, int height);  // 0 after the settle time, -1 when not open
  void ToggleMirror();
  void RequestPhoto();
  void Close();

  // Camera thread. Each appends the Base64 JPEG of a newly read image to `out`, or nothing when
  // there is none. After kFailedReadsUntilGone failed reads in a row the camera counts as gone: it
  // is looked for every kLookAgainEvery and, once found, opened again at the page's size. A frame is skipped (nothing appended, no waiting) while a resize, a close or
  // any other capture call is under way; a photo waits for the capture.
  void AppendFrame(std::string& out);
  void AppendPhoto(std::string& out);
  // One FrameTimer tick: the frame message, then the photo message when one was asked for. True
  // when the frame held a picture.
  bool Tick(const Sender& send);

  // Whether frames and photos go out mirrored: after an odd number of ToggleMirror calls. The
  // encoder flips the rows as it takes them, so a mirrored frame costs no pass of its own.
  bool Mirrored() const { return (mirror_count_ & 1u) != 0; }
  // The route the last frame or photo of camera JPEG took (camera thread).
  JpegRoute LastRoute() const { return encoder_.LastRoute(); }

 private:
  // The next picture into frame_: a decoded one, or a header over the camera's JPEG bytes.
  bool ReadLocked();
  void NoteFailedReadLocked();
  // A gone camera, found and opened again at the size the page last set; false until then.
  bool ReopenLocked();
  // Asks the capture for MJPG; called before a size is set, since a format change may reset it.
  void RequestMjpgLocked();
  // Takes the camera's own JPEG where the capture can hand it over, and logs the format delivered.
  void UseDeliveredFormatLocked();
  void AppendEncoded(std::string& out, const cv::Mat& frame, int quality);

  const Finder find_;
  const Opener open_;

  // Held for every call on the capture: open and replace, get and set, release, read.
  std::mutex capture_lock_;
  std::unique_ptr<cv::VideoCapture> capture_;

  std::atomic<unsigned> mirror_count_{0};
  std::atomic<bool> photo_requested_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> resizing_{false};

  // Under capture_lock_: the size the page last set (0 for none since the open), and the camera
  // that stopped giving pictures while open.
  int width_ = 0;
  int height_ = 0;
  int failed_reads_ = 0;
  bool gone_ = false;
  bool own_jpeg_ = false;  // the capture hands over the camera's JPEG bytes
  std::chrono::steady_clock::time_point next_look_{};

  // Used by the camera thread only, reused from tick to tick so steady streaming does not allocate.
  FrameEncoder encoder_;
  cv::Mat frame_;
  std::vector<unsigned char> camera_jpeg_;
  std::vector<unsigned char> jpeg_buffer_;
  std::string message_;
};

}  // namespace vantrel::camera
