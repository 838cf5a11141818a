#pragma once
// Byte order reversal of one image row, the inner step of mirroring while encoding.
#include <cstddef>

namespace vantrel::camera {

// Writes the `length` bytes of `source` to `target` in reverse order; the two must not overlap.
// Reversing the bytes of a BGR row gives the row mirrored left to right with its pixels in RGB
// order, which is what the JPEG encoder takes.
void ReverseBytes(const unsigned char* source, std::size_t length, unsigned char* target);

}  // namespace vantrel::camera
