#include "camera/jpeg_destination.h"

#include <algorithm>

#include <jerror.h>

namespace vantrel::camera {
namespace {

[[noreturn]] void JumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrorJump*>(info->err)->jump, 1); }

void CountDamage(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  switch (info->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
      ++reinterpret_cast<JpegErrorJump*>(info->err)->damage;
      break;
    default:
      break;
  }
}

void Quiet(j_common_ptr) {}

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

}  // namespace

jpeg_error_mgr* QuietJumpingErrors(JpegErrorJump& error) {
  jpeg_error_mgr* manager = jpeg_std_error(&error.manager);
  manager->error_exit = JumpBack;
  manager->emit_message = CountDamage;
  manager->output_message = Quiet;
  return manager;
}

void UseVectorDestination(j_compress_ptr info, VectorDestination& destination, std::vector<unsigned char>& out) {
  out.clear();
  destination.manager.init_destination = StartBuffer;
  destination.manager.empty_output_buffer = GrowBuffer;
  destination.manager.term_destination = EndBuffer;
  destination.out = &out;
  info->dest = &destination.manager;
}

}  // namespace vantrel::camera
