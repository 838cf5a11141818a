#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "camera/jpeg_base64.h"
#include "camera/row_reverse.h"

namespace vantrel::camera {
namespace {

// Noise over a gradient: every block differs, so any change in pixel order or colour shows in the bytes.
cv::Mat Picture(int width, int height, int channels) {
  cv::Mat picture(height, width, CV_MAKETYPE(CV_8U, channels));
  cv::randu(picture, 0, 256);
  for (int y = 0; y < height; ++y) {
    auto* row = picture.ptr<unsigned char>(y);
    for (int x = 0; x < width * channels; ++x) row[x] = static_cast<unsigned char>(row[x] / 4 + x % 192);
  }
  return picture;
}

std::vector<unsigned char> Imencode(const cv::Mat& image, int quality, bool mirrored) {
  cv::Mat source = image;
  if (mirrored) cv::flip(image, source, 1);
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(".jpg", source, bytes, {cv::IMWRITE_JPEG_QUALITY, quality}));
  return bytes;
}

TEST(CameraJpeg, BytesAreThoseOfImencodeOfTheImageOrItsFlip) {
  struct Case {
    int width, height, channels;
  };
  const Case cases[] = {{1, 1, 3}, {7, 3, 3}, {17, 9, 3}, {641, 479, 3}, {33, 20, 1}, {33, 20, 4}};
  std::vector<unsigned char> buffer;
  for (const Case& c : cases) {
    const cv::Mat picture = Picture(c.width, c.height, c.channels);
    for (const int quality : {kFrameQuality, kPhotoQuality}) {
      for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " q" << quality
                                        << (mirrored ? " mirrored" : ""));
        ASSERT_TRUE(EncodeJpeg(picture, quality, mirrored, buffer));
        EXPECT_TRUE(buffer == Imencode(picture, quality, mirrored));
      }
    }
  }
}

TEST(CameraJpeg, ImageCutFromALargerOneEncodesItsOwnPixels) {
  const cv::Mat whole = Picture(100, 80, 3);
  const cv::Mat part = whole(cv::Rect(13, 7, 50, 40));
  std::vector<unsigned char> buffer;
  for (const bool mirrored : {false, true}) {
    ASSERT_TRUE(EncodeJpeg(part, kFrameQuality, mirrored, buffer));
    EXPECT_TRUE(buffer == Imencode(part.clone(), kFrameQuality, mirrored));
  }
}

TEST(CameraJpeg, AnImageTheLibraryRefusesGivesNothing) {
  // Wider than JPEG allows: the library's error exit ends the encoding, and the buffer is left empty.
  const cv::Mat too_wide(2, 70000, CV_8UC3, cv::Scalar(1, 2, 3));
  std::vector<unsigned char> buffer{1, 2, 3};
  for (const bool mirrored : {false, true}) {
    EXPECT_FALSE(EncodeJpeg(too_wide, kFrameQuality, mirrored, buffer));
    EXPECT_TRUE(buffer.empty());
  }
  // The encoder is sound afterwards.
  EXPECT_TRUE(EncodeJpeg(Picture(16, 16, 3), kFrameQuality, true, buffer));
}

TEST(CameraJpeg, SteadyStreamingKeepsTheBufferStorage) {
  const cv::Mat picture = Picture(640, 480, 3);
  std::vector<unsigned char> buffer;
  ASSERT_TRUE(EncodeJpeg(picture, kFrameQuality, true, buffer));
  const unsigned char* storage = buffer.data();
  ASSERT_TRUE(EncodeJpeg(picture, kFrameQuality, false, buffer));
  ASSERT_TRUE(EncodeJpeg(picture, kFrameQuality, true, buffer));
  EXPECT_EQ(buffer.data(), storage);
}

TEST(CameraJpeg, RowReversalOfEveryLength) {
  std::vector<unsigned char> source(80);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 7 + 1);
  for (std::size_t length = 0; length <= source.size(); ++length) {
    std::vector<unsigned char> expected(source.begin(), source.begin() + static_cast<long>(length));
    std::reverse(expected.begin(), expected.end());
    std::vector<unsigned char> target(length + 1, 0xEE);
    ReverseBytes(source.data(), length, target.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), target.begin())) << length;
    EXPECT_EQ(target[length], 0xEE) << "wrote past the row, length " << length;
  }
}

}  // namespace
}  // namespace vantrel::camera
