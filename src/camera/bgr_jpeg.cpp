#include "camera/bgr_jpeg.h"

#include <algorithm>

#include "camera/jpeg_destination.h"
#include "camera/row_reverse.h"

#ifndef JCS_EXTENSIONS
#error "the camera needs libjpeg-turbo (BGR input)"
#endif

namespace vantrel::camera {
namespace {

// The part between setjmp and the end of the encoding: only plain data lives here, since a jump
// back skips no destructors only if there are none to skip.
bool Compress(jpeg_compress_struct& info, JpegErrorJump& error, VectorDestination& destination, const cv::Mat& image,
              int quality, bool mirrored) {
  if (setjmp(error.jump) != 0) return false;
  jpeg_create_compress(&info);  // clears everything but the error manager
  UseVectorDestination(&info, destination, *destination.out);
  info.image_width = static_cast<JDIMENSION>(image.cols);
  info.image_height = static_cast<JDIMENSION>(image.rows);
  info.input_components = 3;
  // A reversed BGR row is an RGB row; unreversed rows go in as BGR, uncopied.
  info.in_color_space = mirrored ? JCS_RGB : JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(quality, 0, 100), TRUE);
  jpeg_start_compress(&info, TRUE);

  const std::size_t row_bytes = static_cast<std::size_t>(image.cols) * 3;
  JSAMPROW mirrored_row =
      mirrored ? static_cast<JSAMPROW>((*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                                 row_bytes))
               : nullptr;
  for (int y = 0; y < image.rows; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(image.ptr<JSAMPLE>(y));
    if (mirrored) {
      ReverseBytes(row, row_bytes, mirrored_row);
      row = mirrored_row;
    }
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

bool EncodeBgrJpeg(const cv::Mat& image, int quality, bool mirrored, std::vector<unsigned char>& jpeg) {
  jpeg.clear();
  if (image.empty() || image.type() != CV_8UC3 || image.dims != 2) return false;

  jpeg_compress_struct info{};
  JpegErrorJump error{};
  info.err = QuietJumpingErrors(error);
  VectorDestination destination{};
  destination.out = &jpeg;

  const bool done = Compress(info, error, destination, image, quality, mirrored);
  jpeg_destroy_compress(&info);
  if (!done) jpeg.clear();
  return done;
}

}  // namespace vantrel::camera
