#pragma once
// The virtual camera: an MJPG .avi file played as an endless camera stream, for development and
// tests on machines without a supported camera. Its frames are JPEG already: they are read from the
// file as they are, into one reused buffer, and handed over untouched when the camera's own JPEG is
// asked for (CAP_PROP_CONVERT_RGB off) at the clip's own size; otherwise decoded (and scaled to the
// size last set) as a camera's driver would.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "camera/avi_frames.h"

namespace vantrel::camera {

class ClipCapture final : public cv::VideoCapture {
 public:
  // Opens the file; isOpened() tells whether that worked (a readable AVI with a decodable frame).
  explicit ClipCapture(std::string path);

  bool isOpened() const override { return file_ != nullptr; }
  void release() override;

  // The next frame of the file, starting over at its end: its JPEG bytes (one row of 8-bit values,
  // or a std::vector<unsigned char>) or, when converting, its BGR picture at the frame size last
  // set, which shares the clip's buffer and stays valid until the next read.
  bool read(cv::OutputArray image) override;

  // Frame width and height behave as on a camera that takes any size up to kMaxSide; the format is
  // MJPG; CAP_PROP_CONVERT_RGB switches between JPEG bytes and pictures, and is refused (and set
  // again by a size change) away from the file's own size, where only pictures can be had. The
  // backend is named cv::CAP_OPENCV_MJPEG. Anything else is refused.
  bool set(int property, double value) override;
  double get(int property) const override;

  static constexpr int kMaxSide = 8192;

 private:
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  bool ReadFrameBytes(std::size_t index, cv::Mat& bytes);

  std::string path_;
  std::unique_ptr<std::FILE, CloseFile> file_;
  std::vector<AviFrame> frames_;
  std::size_t next_ = 0;
  cv::Size native_;  // the size of the file's frames
  cv::Size size_;    // the size last set
  bool convert_ = true;
  cv::Mat storage_;  // one row of bytes, grown when a bigger frame comes
  cv::Mat decoded_;
};

}  // namespace vantrel::camera
