#pragma once
// The camera's own JPEG turned into a frame or photo without decoding its pixels: the DCT
// coefficients are read, requantized to the tables of the wanted quality, flipped block by block
// for the mirror and written out again. Where the camera's tables are already at least as coarse
// as the wanted ones and no mirror is asked, the bytes go out as they came.
#include <cstddef>
#include <string_view>
#include <vector>

namespace vantrel::camera {

class CoefficientArena;

enum class JpegRoute {
  kTranscoded,
  kPassedThrough,
  // The cases that cannot give the same picture in the coefficient domain; the caller decodes
  // and encodes instead.
  kMirrorNeedsWholeBlocks,  // mirrored, and the width is not a multiple of the MCU width
  kProgressive,
  kArithmetic,
  kOtherLayout,  // not three YCbCr components, or sampling the library cannot transcode
  // Not a JPEG the library reads cleanly (bad markers, broken entropy data, cut short, absurd size).
  kCorrupt,
};

bool IsFallback(JpegRoute route);
// A few words for the log: why frames of this camera are decoded and encoded again.
std::string_view RouteCause(JpegRoute route);

// Frames larger than this many pixels are refused as corrupt: no camera of the list gives them, and
// a broken header must not make the library allocate gigabytes.
inline constexpr long long kMaxJpegPixels = 8192LL * 8192LL;

// Writes the frame's JPEG at `quality` (mirrored left to right when asked) into `out`, whose storage
// is reused. On a fallback route or kCorrupt, `out` is left empty. The coefficients are held in the
// library's own storage, allocated for this frame and freed after it.
JpegRoute TranscodeJpeg(const unsigned char* jpeg, std::size_t size, int quality, bool mirrored,
                        std::vector<unsigned char>& out);
// The same with the coefficients in `arena`, whose storage stays for the next frame of the size.
JpegRoute TranscodeJpeg(const unsigned char* jpeg, std::size_t size, int quality, bool mirrored,
                        std::vector<unsigned char>& out, CoefficientArena& arena);

// Whether the bytes start as a JPEG stream does (SOI marker).
bool LooksLikeJpeg(const unsigned char* data, std::size_t size);

}  // namespace vantrel::camera
