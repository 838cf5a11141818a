#include "camera/bgr_jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE declared first

#include <jerror.h>
#include <jpeglib.h>

#include "camera/row_reverse.h"

#ifndef JCS_EXTENSIONS
#error "the camera needs libjpeg-turbo (BGR input)"
#endif

namespace vantrel::camera {
namespace {

// The library reports fatal errors through error_exit, which must not return; it jumps back to
// the encoding call, whose frames hold nothing that needs destroying.
struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void JumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }

void Quiet(j_common_ptr) {}

// Compressed bytes go straight into the caller's vector, which keeps its storage between frames.
struct VectorDestination {
  jpeg_destination_mgr manager;
  std::vector<unsigned char>* out;
};

constexpr std::size_t kFirstBufferBytes = 64 * 1024;

// A failed allocation becomes the library's own error, so no C++ exception travels through the
// library's C frames.
void Resize(j_compress_ptr info, std::vector<unsigned char>& out, std::size_t size) {
  bool resized = true;
  try {
    out.resize(size);
  } catch (...) {
    resized = false;
  }
  if (!resized) {
    info->err->msg_code = JERR_OUT_OF_MEMORY;
    info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
  }
}

void StartBuffer(j_compress_ptr info) {
  auto* self = reinterpret_cast<VectorDestination*>(info->dest);
  std::vector<unsigned char>& out = *self->out;
  Resize(info, out, std::max(out.capacity(), kFirstBufferBytes));
  self->manager.next_output_byte = out.data();
  self->manager.free_in_buffer = out.size();
}

// Called with the buffer full: double it.
boolean GrowBuffer(j_compress_ptr info) {
  auto* self = reinterpret_cast<VectorDestination*>(info->dest);
  std::vector<unsigned char>& out = *self->out;
  const std::size_t used = out.size();
  Resize(info, out, used * 2);
  self->manager.next_output_byte = out.data() + used;
  self->manager.free_in_buffer = out.size() - used;
  return TRUE;
}

void EndBuffer(j_compress_ptr info) {
  auto* self = reinterpret_cast<VectorDestination*>(info->dest);
  self->out->resize(self->out->size() - self->manager.free_in_buffer);
}

// The part between setjmp and the end of the encoding: only plain data lives here, since a jump
// back skips no destructors only if there are none to skip.
bool Compress(jpeg_compress_struct& info, ErrorJump& error, VectorDestination& destination, const cv::Mat& image,
              int quality, bool mirrored) {
  if (setjmp(error.jump) != 0) return false;
  jpeg_create_compress(&info);  // clears everything but the error manager
  info.dest = &destination.manager;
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
  ErrorJump error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpBack;
  error.manager.output_message = Quiet;
  VectorDestination destination{};
  destination.manager.init_destination = StartBuffer;
  destination.manager.empty_output_buffer = GrowBuffer;
  destination.manager.term_destination = EndBuffer;
  destination.out = &jpeg;

  const bool done = Compress(info, error, destination, image, quality, mirrored);
  jpeg_destroy_compress(&info);
  if (!done) jpeg.clear();
  return done;
}

}  // namespace vantrel::camera
