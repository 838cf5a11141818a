#pragma once
// libjpeg-turbo plumbing shared by the camera's encoder and its coefficient transcoder: fatal
// errors turned into a jump back to the caller, and compressed bytes written straight into a
// vector whose storage is kept from frame to frame.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <vector>

#include <jpeglib.h>

namespace vantrel::camera {

// The library reports fatal errors through error_exit, which must not return; it jumps back to the
// call that set `jump`, whose frames hold nothing that needs destroying. Warnings are never
// printed; those that mean damaged picture data (cut short, broken entropy codes) are counted.
// Harmless ones, such as stray bytes between markers that some cameras leave, are not.
struct JpegErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  int damage = 0;
};

// Points info.err at `error`, with the jump and the quiet message output installed.
jpeg_error_mgr* QuietJumpingErrors(JpegErrorJump& error);

struct VectorDestination {
  jpeg_destination_mgr manager;
  std::vector<unsigned char>* out;
};

// Sets `destination` up to write into `out` (cleared first, storage kept).
void UseVectorDestination(j_compress_ptr info, VectorDestination& destination, std::vector<unsigned char>& out);

}  // namespace vantrel::camera
