#pragma once
// JPEG encoding of 8-bit BGR images straight through libjpeg-turbo, the library under OpenCV's
// JPEG codec, with the settings cv::imencode uses, so the bytes come out the same as imencode's.
// Going direct lets a mirrored image be flipped row by row as the encoder takes the rows, instead
// of in a full pass over the image before it, and lets unmirrored rows go in without the BGR to
// RGB copy imencode makes of every row.
#include <vector>

#include <opencv2/core.hpp>

namespace vantrel::camera {

// Encodes an 8-bit three-channel image (BGR) at quality 0..100, mirrored left to right when asked,
// into `jpeg`, whose storage is reused. False, with `jpeg` empty, for any other image or when the
// library fails.
bool EncodeBgrJpeg(const cv::Mat& image, int quality, bool mirrored, std::vector<unsigned char>& jpeg);

}  // namespace vantrel::camera
