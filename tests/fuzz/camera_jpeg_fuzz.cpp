// What a camera hands over as its JPEG, made into a page's frame without decoding (requantized,
// mirrored by blocks, passed through or refused), and what a clip file holds, walked for its frames.
//
// The first byte picks the quality and the mirror; the rest is the camera's bytes. Checked: a frame
// that is made starts as a JPEG does, one passed through is the camera's bytes unchanged, one
// refused leaves nothing; the coefficient storage kept from input to input, as the camera thread
// keeps it from frame to frame, gives the same route and bytes as libjpeg's own; the clip's frames
// lie inside the file. Reads past the input, leaks and
// undefined behaviour are caught by the sanitizers; a hang by libFuzzer's timeout.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "camera/avi_frames.h"
#include "camera/coefficient_arena.h"
#include "camera/jpeg_transcode.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel::camera;
  if (size < 1) return 0;
  const int quality = 1 + data[0] % 100;
  const bool mirrored = (data[0] & 0x80) != 0;
  const std::vector<unsigned char> camera(data + 1, data + size);

  std::vector<unsigned char> jpeg;
  const JpegRoute route = TranscodeJpeg(camera.data(), camera.size(), quality, mirrored, jpeg);
  if (route == JpegRoute::kTranscoded) FUZZ_CHECK(jpeg.size() > 4 && jpeg[0] == 0xFF && jpeg[1] == 0xD8);
  if (route == JpegRoute::kPassedThrough) FUZZ_CHECK(!mirrored && jpeg == camera);
  if (route != JpegRoute::kTranscoded && route != JpegRoute::kPassedThrough) FUZZ_CHECK(jpeg.empty());

  static CoefficientArena kept;
  std::vector<unsigned char> from_kept;
  FUZZ_CHECK(TranscodeJpeg(camera.data(), camera.size(), quality, mirrored, from_kept, kept) == route);
  FUZZ_CHECK(from_kept == jpeg);

  std::FILE* clip = std::tmpfile();
  if (clip == nullptr) return 0;
  std::fwrite(camera.data(), 1, camera.size(), clip);
  for (const AviFrame& frame : FindAviFrames(clip)) {
    FUZZ_CHECK(frame.size > 0 && frame.offset + frame.size <= camera.size());
  }
  std::fclose(clip);
  return 0;
}
