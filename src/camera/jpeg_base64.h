#pragma once
// Camera images as the Base64 JPEG text that pages receive.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace vantrel::camera {

inline constexpr int kFrameQuality = 40;
inline constexpr int kPhotoQuality = 60;

// Encodes the image as JPEG at the given quality, mirrored left to right when asked, into `jpeg`,
// whose storage is reused from call to call. The bytes are those of cv::imencode of the image (or
// of its cv::flip with code 1). False, with `jpeg` empty, for an image without pixels or when the
// encoder refuses it.
bool EncodeJpeg(const cv::Mat& image, int quality, bool mirrored, std::vector<unsigned char>& jpeg);

// Appends the unpadded Base64 of the image's JPEG encoding to `out`; appends nothing when
// EncodeJpeg fails, so the page gets empty text rather than stale or broken bytes.
void AppendJpegBase64(std::string& out, const cv::Mat& image, int quality, bool mirrored,
                      std::vector<unsigned char>& jpeg);

}  // namespace vantrel::camera
