#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "camera/coefficient_arena.h"
#include "camera/frame_encoder.h"
#include "camera/jpeg_base64.h"
#include "camera/jpeg_transcode.h"

namespace vantrel::camera {
namespace {

// A picture with a camera's detail: gradients, shapes with hard edges, text and sensor noise, and a
// red left edge so a mirror that is not one shows.
cv::Mat CameraPicture(cv::Size size) {
  cv::Mat picture(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(50 + 150 * x / size.width),
                                              static_cast<uchar>(90 + 90 * y / size.height), 120);
    }
  }
  cv::RNG rng(7);
  for (int i = 0; i < 30; ++i) {
    cv::circle(picture, {rng.uniform(0, size.width), rng.uniform(0, size.height)}, rng.uniform(3, 30),
               cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), cv::FILLED);
  }
  cv::putText(picture, "No. 4403 0119", {8, size.height - 8}, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(10, 10, 10));
  picture(cv::Rect(0, 0, std::min(24, size.width / 4), size.height)).setTo(cv::Scalar(20, 20, 230));
  cv::Mat noise(size, CV_8UC3);
  cv::randn(noise, 0, 3);
  picture += noise;
  return picture;
}

struct Sampling {
  const char* name;
  int luma_h, luma_v;
};
constexpr Sampling k420{"4:2:0", 2, 2};
constexpr Sampling k422{"4:2:2", 2, 1};
constexpr Sampling k444{"4:4:4", 1, 1};

// The picture as a camera's JPEG: baseline (or progressive), at the given quality and sampling.
std::vector<unsigned char> CameraJpeg(const cv::Mat& bgr, int quality, Sampling sampling, bool progressive = false,
                                      bool arithmetic = false) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(bgr.cols);
  info.image_height = static_cast<JDIMENSION>(bgr.rows);
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.comp_info[0].h_samp_factor = sampling.luma_h;
  info.comp_info[0].v_samp_factor = sampling.luma_v;
  if (progressive) jpeg_simple_progression(&info);
  info.arith_code = arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  for (int y = 0; y < bgr.rows; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(bgr.ptr<JSAMPLE>(y));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<unsigned char> jpeg(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return jpeg;
}

cv::Mat Decode(const std::vector<unsigned char>& jpeg) { return cv::imdecode(jpeg, cv::IMREAD_COLOR); }

cv::Mat Mirror(const cv::Mat& picture, bool mirrored) {
  if (!mirrored) return picture;
  cv::Mat flipped;
  cv::flip(picture, flipped, 1);
  return flipped;
}

// The fallback's frame: the camera's JPEG decoded, then encoded (and mirrored) by the stream's encoder.
std::vector<unsigned char> Fallback(const std::vector<unsigned char>& camera_jpeg, int quality, bool mirrored) {
  std::vector<unsigned char> jpeg;
  EXPECT_TRUE(EncodeJpeg(Decode(camera_jpeg), quality, mirrored, jpeg));
  return jpeg;
}

TEST(JpegTranscode, GivesTheFallbacksPictureAtEveryOfferedWidthMirroredOrNot) {
  // Every width of the resolution list, at a height that ends in a partial row of blocks.
  for (const int width : {640, 800, 1024, 1280, 1600, 1920, 2048, 2560, 2592}) {
    const cv::Mat picture = CameraPicture({width, 40});
    for (const Sampling sampling : {k420, k422}) {
      const std::vector<unsigned char> camera_jpeg = CameraJpeg(picture, 90, sampling);
      const cv::Mat camera_picture = Decode(camera_jpeg);
      for (const bool mirrored : {false, true}) {
        for (const int quality : {kFrameQuality, kPhotoQuality}) {
          SCOPED_TRACE(std::to_string(width) + " " + sampling.name + (mirrored ? " mirrored" : "") + " quality " +
                       std::to_string(quality));
          std::vector<unsigned char> jpeg;
          ASSERT_EQ(TranscodeJpeg(camera_jpeg.data(), camera_jpeg.size(), quality, mirrored, jpeg),
                    JpegRoute::kTranscoded);
          const cv::Mat ours = Decode(jpeg);
          const cv::Mat theirs = Decode(Fallback(camera_jpeg, quality, mirrored));
          ASSERT_EQ(ours.size(), cv::Size(width, 40));
          const cv::Mat wanted = Mirror(camera_picture, mirrored);
          // As close to the camera's picture as the decode + encode route, and near its frame (two
          // quantizations of the same picture differ by about what each lost).
          EXPECT_GE(cv::PSNR(ours, wanted), cv::PSNR(theirs, wanted) - 0.5);
          EXPECT_GE(cv::PSNR(ours, theirs), 27.0);  // a wrong mirror or table gives far less
          // No bigger than the fallback's frame by more than a little: the tables are quality's.
          EXPECT_LE(jpeg.size(), Fallback(camera_jpeg, quality, mirrored).size() * 5 / 4);
        }
      }
    }
  }
}

// One arena over a run of frames, as the camera thread keeps it: every frame comes out byte for
// byte as with the library's own fresh storage. A flat frame after a detailed one of the same size
// shows coefficients left over from the frame before; a smaller then a larger frame, storage
// reused and grown; a frame cut short, an arena left in the middle of a frame by the error jump.
TEST(JpegTranscode, KeptCoefficientsGiveTheBytesOfFreshOnesFrameAfterFrame) {
  const cv::Mat detailed = CameraPicture({640, 48});
  const cv::Mat flat(cv::Size(640, 48), CV_8UC3, cv::Scalar(128, 128, 128));
  std::vector<unsigned char> cut_short = CameraJpeg(detailed, 90, k420);
  cut_short.resize(cut_short.size() / 2);
  struct Frame {
    const char* name;
    std::vector<unsigned char> jpeg;
    bool mirrored;
  };
  const std::vector<Frame> frames = {
      {"detailed 4:2:0", CameraJpeg(detailed, 90, k420), true},
      {"flat 4:2:0", CameraJpeg(flat, 90, k420), true},
      {"small 4:2:2", CameraJpeg(CameraPicture({320, 24}), 90, k422), false},
      {"cut short", cut_short, true},
      {"large 4:4:4", CameraJpeg(CameraPicture({1280, 72}), 95, k444), true},
      {"detailed again", CameraJpeg(detailed, 90, k420), false},
  };
  CoefficientArena arena;
  for (const Frame& frame : frames) {
    SCOPED_TRACE(frame.name);
    std::vector<unsigned char> kept, fresh;
    const JpegRoute route = TranscodeJpeg(frame.jpeg.data(), frame.jpeg.size(), kFrameQuality, frame.mirrored, kept, arena);
    EXPECT_EQ(route, TranscodeJpeg(frame.jpeg.data(), frame.jpeg.size(), kFrameQuality, frame.mirrored, fresh));
    EXPECT_EQ(route, std::string(frame.name) == "cut short" ? JpegRoute::kCorrupt : JpegRoute::kTranscoded);
    EXPECT_TRUE(kept == fresh);
  }
  EXPECT_GE(arena.capacity_bytes(), std::size_t{1280 / 8} * (72 / 8) * 3 * sizeof(JBLOCK));
}

TEST(JpegTranscode, TakesTheRouteTheCameraJpegAllows) {
  const cv::Mat picture = CameraPicture({648, 40});  // 648: whole 8-pixel blocks, not whole 16-pixel MCUs
  struct Case {
    const char* name;
    std::vector<unsigned char> jpeg;
    bool mirrored;
    JpegRoute route;
  };
  std::vector<unsigned char> cut = CameraJpeg(CameraPicture({640, 40}), 90, k420);
  cut.resize(cut.size() / 2);
  std::vector<unsigned char> broken = CameraJpeg(CameraPicture({640, 40}), 90, k420);
  for (std::size_t i = broken.size() / 2; i < broken.size() / 2 + 64; ++i) broken[i] = 0xFF;
  const std::vector<Case> cases{
      {"4:2:0 unmirrored at an odd MCU width", CameraJpeg(picture, 90, k420), false, JpegRoute::kTranscoded},
      {"4:2:0 mirrored at an odd MCU width", CameraJpeg(picture, 90, k420), true, JpegRoute::kMirrorNeedsWholeBlocks},
      {"4:2:2 mirrored at an odd MCU width", CameraJpeg(picture, 90, k422), true, JpegRoute::kMirrorNeedsWholeBlocks},
      {"4:4:4 mirrored: its MCU is one block", CameraJpeg(picture, 90, k444), true, JpegRoute::kTranscoded},
      {"progressive", CameraJpeg(picture, 90, k420, true), false, JpegRoute::kProgressive},
      {"arithmetic", CameraJpeg(picture, 90, k420, false, true), false, JpegRoute::kArithmetic},
      {"coarser than quality 40 already", CameraJpeg(picture, 30, k420), false, JpegRoute::kPassedThrough},
      {"coarse but mirrored", CameraJpeg(picture, 30, k444), true, JpegRoute::kTranscoded},
      {"cut short", cut, false, JpegRoute::kCorrupt},
      {"broken entropy data", broken, false, JpegRoute::kCorrupt},
      {"not a JPEG", std::vector<unsigned char>(500, 0x42), false, JpegRoute::kCorrupt},
      {"a JPEG's first bytes only", std::vector<unsigned char>{0xFF, 0xD8, 0xFF, 0xE0, 0x00}, false,
       JpegRoute::kCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> jpeg{1, 2, 3};
    const JpegRoute route = TranscodeJpeg(c.jpeg.data(), c.jpeg.size(), kFrameQuality, c.mirrored, jpeg);
    EXPECT_EQ(route, c.route) << RouteCause(route);
    if (route == JpegRoute::kPassedThrough) {
      EXPECT_EQ(jpeg, c.jpeg);
    } else if (route == JpegRoute::kTranscoded) {
      EXPECT_EQ(Decode(jpeg).size(), cv::Size(648, 40));
    } else {
      EXPECT_TRUE(jpeg.empty());
    }
  }
}

TEST(FrameEncoder, FallsBackToDecodeAndEncodeAndSendsNothingForACorruptFrame) {
  const cv::Mat picture = CameraPicture({648, 40});
  const std::vector<unsigned char> camera_jpeg = CameraJpeg(picture, 90, k420);
  FrameEncoder encoder;
  std::vector<unsigned char> jpeg;

  // The camera's bytes as the capture hands them over: one row of 8-bit values.
  const cv::Mat bytes(1, static_cast<int>(camera_jpeg.size()), CV_8UC1, const_cast<unsigned char*>(camera_jpeg.data()));
  ASSERT_TRUE(encoder.Encode(bytes, kFrameQuality, true, jpeg));
  EXPECT_EQ(encoder.LastRoute(), JpegRoute::kMirrorNeedsWholeBlocks);
  EXPECT_GT(cv::PSNR(Decode(jpeg), Mirror(Decode(camera_jpeg), true)),
            cv::PSNR(Decode(jpeg), Decode(camera_jpeg)) + 6);
  ASSERT_TRUE(encoder.Encode(bytes, kFrameQuality, false, jpeg));
  EXPECT_EQ(encoder.LastRoute(), JpegRoute::kTranscoded);

  // Bytes that are no JPEG, a JPEG cut short: no frame, never a picture of garbage.
  std::vector<unsigned char> cut(camera_jpeg.begin(), camera_jpeg.begin() + camera_jpeg.size() / 3);
  for (const cv::Mat& wrong : {cv::Mat(1, 300, CV_8UC1, cv::Scalar(7)),
                               cv::Mat(1, static_cast<int>(cut.size()), CV_8UC1, cut.data())}) {
    EXPECT_FALSE(encoder.Encode(wrong, kFrameQuality, false, jpeg));
    EXPECT_TRUE(jpeg.empty());
    EXPECT_EQ(encoder.LastRoute(), JpegRoute::kCorrupt);
  }

  // Decoded pictures are encoded as before.
  ASSERT_TRUE(encoder.Encode(picture, kFrameQuality, false, jpeg));
  EXPECT_EQ(Decode(jpeg).size(), picture.size());
}

}  // namespace
}  // namespace vantrel::camera
