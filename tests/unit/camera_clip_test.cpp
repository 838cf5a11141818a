#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera/camera.h"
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

TEST_F(ClipFile, HandsOverItsOwnJpegWhenNotConvertingAtItsOwnSize) {
  ClipCapture clip(path_);
  ASSERT_TRUE(clip.set(cv::CAP_PROP_CONVERT_RGB, 0));
  EXPECT_EQ(clip.get(cv::CAP_PROP_FOURCC), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
  cv::Mat frame;
  for (int i = 0; i < kFrames + 1; ++i) {
    ASSERT_TRUE(clip.read(frame));
    ASSERT_EQ(frame.type(), CV_8UC1);
    ASSERT_EQ(frame.rows, 1);
    const cv::Mat picture = cv::imdecode(frame, cv::IMREAD_COLOR);
    EXPECT_EQ(picture.size(), cv::Size(64, 48));
    EXPECT_NEAR(Brightness(picture), 40 + 60 * (i % kFrames), 3) << "frame " << i;
  }
  // At another size the clip scales its pictures, as a camera's driver would.
  ASSERT_TRUE(clip.set(cv::CAP_PROP_FRAME_WIDTH, 32));
  ASSERT_TRUE(clip.set(cv::CAP_PROP_FRAME_HEIGHT, 24));
  ASSERT_TRUE(clip.read(frame));
  EXPECT_EQ(frame.size(), cv::Size(32, 24));
  EXPECT_EQ(frame.type(), CV_8UC3);
}

TEST_F(ClipFile, DamagedFilesPlayWhatTheyHoldOrDoNotOpen) {
  std::ifstream in(path_, std::ios::binary);
  const std::vector<char> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const auto movi = std::search(whole.begin(), whole.end(), std::begin("movi"), std::end("movi") - 1) - whole.begin();
  const auto first_frame = static_cast<std::size_t>(movi) + 4;
  ASSERT_LT(first_frame + 8, whole.size());
  struct Case {
    const char* name;
    std::vector<char> bytes;
    int frames;  // 0: does not open
  };
  std::vector<char> huge_chunk = whole;
  for (std::size_t i = first_frame + 4; i < first_frame + 7; ++i) huge_chunk.at(i) = '\x7F';
  std::vector<char> not_avi = whole;
  not_avi[8] = 'X';
  const std::vector<Case> cases{
      {"cut in its last frame", std::vector<char>(whole.begin(), whole.end() - 200), kFrames - 1},
      {"a frame whose size runs past the file", huge_chunk, 0},
      {"no AVI", not_avi, 0},
      {"its header only", std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(first_frame)), 0},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(path_, std::ios::binary | std::ios::trunc);
      out.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    }
    ClipCapture clip(path_);
    ASSERT_EQ(clip.isOpened(), c.frames > 0);
    if (c.frames == 0) continue;
    EXPECT_EQ(clip.get(cv::CAP_PROP_FRAME_COUNT), c.frames);
    cv::Mat frame;
    for (int i = 0; i < 2 * c.frames; ++i) ASSERT_TRUE(clip.read(frame));
  }
}

TEST_F(ClipFile, TheCameraMakesFramesFromTheClipsJpegAndDecodesOnlyForOtherSizes) {
  Camera camera([] { return CameraLocation{true, 0}; },
                [this](const CameraLocation&) { return std::make_unique<ClipCapture>(path_); });
  ASSERT_EQ(camera.Open(), 0);
  std::vector<std::string> sent;
  const auto tick = [&] {
    sent.clear();
    camera.Tick([&](std::string_view text) { sent.emplace_back(text); });
    return sent.at(0).size() > 60;  // more than the empty frame's text
  };
  ASSERT_TRUE(tick());
  EXPECT_EQ(camera.LastRoute(), JpegRoute::kTranscoded);
  camera.ToggleMirror();
  ASSERT_TRUE(tick());
  EXPECT_EQ(camera.LastRoute(), JpegRoute::kTranscoded);  // 64 pixels: whole MCUs
  ASSERT_EQ(camera.SetResolution(32, 24), 0);
  camera.RequestPhoto();
  ASSERT_TRUE(tick());
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_GT(sent.at(1).size(), 60u);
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
