#pragma once
// The virtual camera: an MJPG .avi file (as OpenCV's MJPG writer makes them) played as an endless
// camera stream, for development and tests on machines without a supported camera.
#include <string>

#include <opencv2/videoio.hpp>

namespace vantrel::camera {

class ClipCapture final : public cv::VideoCapture {
 public:
  // Opens the file; isOpened() tells whether that worked.
  explicit ClipCapture(std::string path);

  // The next frame of the file, starting over at its end, at the frame size last set.
  bool read(cv::OutputArray image) override;

  // Frame width and height behave as on a camera that takes any size up to kMaxSide: frames are
  // scaled to it. Other properties go to the file reader.
  bool set(int property, double value) override;
  double get(int property) const override;

  static constexpr int kMaxSide = 8192;

 private:
  bool ReadFromFile(cv::OutputArray image);
  bool StartOver();

  std::string path_;
  cv::Size size_;
};

}  // namespace vantrel::camera
