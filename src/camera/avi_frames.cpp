#include "camera/avi_frames.h"

#include <array>
#include <cstring>

namespace vantrel::camera {
namespace {

// Files beyond this are refused rather than walked with 64-bit seeks the C library may lack.
constexpr std::uint64_t kMaxFileBytes = 0x7FFFFFFF;

std::uint32_t Little32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool ReadAt(std::FILE* file, std::uint64_t offset, unsigned char* bytes, std::size_t size) {
  return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(bytes, 1, size, file) == size;
}

bool IsVideoChunk(const unsigned char* id) {
  // "##dc": two digits of the stream's number, then "dc" for compressed video.
  return id[2] == 'd' && id[3] == 'c';
}

// Walks the chunks between `begin` and `end`, descending into "LIST" chunks of the kinds that hold
// frames. `depth` bounds the descent, so a file of nested lists cannot exhaust the stack.
void WalkChunks(std::FILE* file, std::uint64_t begin, std::uint64_t end, int depth, bool in_movi,
                std::vector<AviFrame>& frames) {
  std::uint64_t at = begin;
  while (at + 8 <= end) {
    std::array<unsigned char, 12> head{};
    if (!ReadAt(file, at, head.data(), 8)) return;
    const std::uint32_t size = Little32(head.data() + 4);
    const std::uint64_t body = at + 8;
    const bool list = std::memcmp(head.data(), "LIST", 4) == 0 || std::memcmp(head.data(), "RIFF", 4) == 0;
    // A list cut short (a file still being written, or cut off) is walked as far as it goes.
    const std::uint64_t chunk_end = body + size > end && list ? end : body + size;
    if (chunk_end > end) return;
    if (list && size >= 4 && depth < 4) {
      if (!ReadAt(file, body, head.data() + 8, 4)) return;
      const unsigned char* kind = head.data() + 8;
      const bool movi = std::memcmp(kind, "movi", 4) == 0;
      const bool holds_frames = movi || std::memcmp(kind, "AVI ", 4) == 0 || std::memcmp(kind, "AVIX", 4) == 0 ||
                                (in_movi && std::memcmp(kind, "rec ", 4) == 0);
      if (holds_frames) WalkChunks(file, body + 4, chunk_end, depth + 1, in_movi || movi, frames);
    } else if (in_movi && IsVideoChunk(head.data()) && size > 0 && size <= kMaxAviFrameBytes) {
      frames.push_back({body, size});
    }
    at = body + size + (size & 1u);  // chunks are padded to an even length
  }
}

}  // namespace

std::vector<AviFrame> FindAviFrames(std::FILE* file) {
  std::vector<AviFrame> frames;
  if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return frames;
  const long length = std::ftell(file);
  if (length < 12 || static_cast<std::uint64_t>(length) > kMaxFileBytes) return frames;
  std::array<unsigned char, 12> head{};
  if (!ReadAt(file, 0, head.data(), head.size())) return frames;
  if (std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "AVI ", 4) != 0) return frames;
  WalkChunks(file, 0, static_cast<std::uint64_t>(length), 0, false, frames);
  return frames;
}

}  // namespace vantrel::camera
