#pragma once
// Small grayscale PNG pictures that stand in for what the pad captures.
#include <cstdint>
#include <string>
#include <vector>

namespace pad_virtual {

struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row by row, 0 black .. 255 white
};

// A valid PNG file (8-bit grayscale, stored deflate blocks).
std::string EncodePng(const GrayImage& image);

// A handwriting-like stroke; `seed` varies the stroke so that successive signatures differ.
GrayImage SignaturePicture(unsigned seed);
// Ridges of a fingertip.
GrayImage FingerprintPicture(unsigned seed);
// The signature with the fingerprint beside it.
GrayImage SignatureWithFingerprintPicture(unsigned seed);

}  // namespace pad_virtual
