#pragma once
// Where the frames of an MJPG .avi file lie: the file's chunks are walked once (RIFF "AVI " with
// its "movi" list, "LIST rec " groups inside it followed), and each compressed video chunk ("##dc")
// is noted by its offset and size. Nothing of the file is trusted: a chunk that runs past its list
// or the file ends the walk there.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vantrel::camera {

struct AviFrame {
  std::uint64_t offset = 0;  // of the frame's first byte
  std::uint32_t size = 0;
};

// Frames bigger than this are not taken: no camera's JPEG comes near it.
inline constexpr std::uint32_t kMaxAviFrameBytes = 64u << 20;

// The frames of the open file in their order; empty when it is no AVI or holds no video chunks.
std::vector<AviFrame> FindAviFrames(std::FILE* file);

}  // namespace vantrel::camera
