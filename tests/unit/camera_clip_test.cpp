#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera/clip_capture.h"

namespace vantrel::camera {
namespace {

// A short MJPG clip whose frames get brighter one by one, so the position in the clip shows.
class ClipFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("vantrel-clip-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".avi"))
                .string();
    cv::VideoWriter writer(path_, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                           cv::Size(64, 48));
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < kFrames; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(40 + 60 * i)));
  }
  void TearDown() override { std::filesystem::remove(path_); }

  static int Brightness(const cv::Mat& frame) { return static_cast<int>(cv::mean(frame)[0] + 0.5); }

  static constexpr int kFrames = 3;
  std::string path_;
};

TEST_F(ClipFile, PlaysEndlessly) {
  ClipCapture clip(path_);
  ASSERT_TRUE(clip.isOpened());
  cv::Mat frame;
  for (int i = 0; i < 3 * kFrames; ++i) {
    ASSERT_TRUE(clip.read(frame)) << "frame " << i;
    EXPECT_NEAR(Brightness(frame), 40 + 60 * (i % kFrames), 3) << "frame " << i;
  }
}

TEST_F(ClipFile, BehavesLikeACameraThatTakesAnySize) {
  ClipCapture clip(path_);
  ASSERT_TRUE(clip.isOpened());
  EXPECT_EQ(clip.get(cv::CAP_PROP_FRAME_WIDTH), 64);
  EXPECT_EQ(clip.get(cv::CAP_PROP_FRAME_HEIGHT), 48);
  EXPECT_TRUE(clip.set(cv::CAP_PROP_FRAME_WIDTH, 160));
  EXPECT_TRUE(clip.set(cv::CAP_PROP_FRAME_HEIGHT, 90));
  // Sizes no camera gives are refused and change nothing.
  EXPECT_FALSE(clip.set(cv::CAP_PROP_FRAME_WIDTH, 0));
  EXPECT_FALSE(clip.set(cv::CAP_PROP_FRAME_HEIGHT, -5));
  EXPECT_FALSE(clip.set(cv::CAP_PROP_FRAME_WIDTH, 100000));
  EXPECT_EQ(clip.get(cv::CAP_PROP_FRAME_WIDTH), 160);
  cv::Mat frame;
  ASSERT_TRUE(clip.read(frame));
  EXPECT_EQ(frame.size(), cv::Size(160, 90));
}

TEST(ClipCapture, MissingFileDoesNotOpen) {
  ClipCapture clip("no-such-clip.avi");
  EXPECT_FALSE(clip.isOpened());
  cv::Mat frame;
  EXPECT_FALSE(clip.read(frame));
  EXPECT_TRUE(frame.empty());
}

}  // namespace
}  // namespace vantrel::camera
