/*
 * Draws simple pictures into a grayscale buffer and encodes them as PNG without a compression
 * library. Each picture function starts from a white canvas and adds a stroke, ridges or both,
 * with the seed choosing the variation. EncodePng then turns the rows into a stored zlib stream
 * and wraps it in length-prefixed, checksummed chunks. Nothing is kept between calls except the
 * CRC table, so equal seeds give equal files.
 */
#include "png_image.h"

#include <array>
#include <cmath>

namespace pad_virtual {
namespace {

// Table-driven CRC-32 of the bytes from `from` to the end; the table is built once, on first use.
std::uint32_t Crc32(const std::string& bytes, std::size_t from) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) c = table[(c ^ static_cast<std::uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void PutBig32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the type and data but not the length, so the start is taken after the length is
  // written.
  const std::size_t start = out.size();
  out += type;
  out += data;
  PutBig32(out, Crc32(out, start));
}

// A zlib stream of stored (uncompressed) blocks.
std::string ZlibStored(const std::string& raw) {
  std::string out("\x78\x01", 2);
  std::size_t at = 0;
  // The body runs at least once, so empty input still gets the final block the stream needs.
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    // A stored block repeats its length inverted: n = 16080 (0x3ED0) is written as D0 3E, then 2F
    // C1.
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  // Adler-32 of the uncompressed bytes, which ends a zlib stream.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBig32(out, (b << 16) | a);
  return out;
}

GrayImage Blank(int width, int height) { return {width, height, std::vector<std::uint8_t>(width * height, 255)}; }

// Blackens a 3 by 3 square and clips it at the edges, so callers may pass points near or outside
// the border.
void Dot(GrayImage& image, double x, double y) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
      if (px >= 0 && py >= 0 && px < image.width && py < image.height) image.pixels[py * image.width + px] = 0;
    }
  }
}

void DrawStroke(GrayImage& image, int left, int width, unsigned seed) {
  // Seeds repeat after seven: the factor runs from 1.0 to 1.9, and seed 3 gives 1.45.
  const double wobble = 1.0 + (seed % 7) * 0.15;
  for (int i = 0; i < width * 4; ++i) {
    const double t = i / 4.0;
    const double y = image.height / 2.0 + image.height / 4.0 * std::sin(t / 9.0 * wobble) * std::cos(t / 23.0);
    Dot(image, left + t, y);
  }
}

void DrawRidges(GrayImage& image, int cx, int cy, unsigned seed) {
  // Six to eight rings. The largest reaches 32 pixels sideways and 44 up or down, which fits the
  // 80 by 100 canvas around (40, 50).
  const int rings = 6 + static_cast<int>(seed % 3);
  for (int r = 1; r <= rings; ++r) {
    for (int step = 0; step < 360; ++step) {
      const double a = step * 3.14159265358979 / 180.0;
      Dot(image, cx + r * 4.0 * std::cos(a), cy + r * 5.5 * std::sin(a));
    }
  }
}

}  // namespace

std::string EncodePng(const GrayImage& image) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutBig32(header, static_cast<std::uint32_t>(image.width));
  PutBig32(header, static_cast<std::uint32_t>(image.height));
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grayscale, no interlace
  PutChunk(png, "IHDR", header);
  std::string raw;
  raw.reserve((image.width + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(image.pixels.data()) + y * image.width, image.width);
  }
  PutChunk(png, "IDAT", ZlibStored(raw));
  PutChunk(png, "IEND", "");
  return png;
}

GrayImage SignaturePicture(unsigned seed) {
  GrayImage image = Blank(200, 80);
  DrawStroke(image, 10, 180, seed);
  return image;
}

GrayImage FingerprintPicture(unsigned seed) {
  GrayImage image = Blank(80, 100);
  DrawRidges(image, 40, 50, seed);
  return image;
}

GrayImage SignatureWithFingerprintPicture(unsigned seed) {
  GrayImage image = Blank(280, 100);
  DrawStroke(image, 10, 180, seed);
  // The stroke ends near x = 190 and the widest ring starts at 203, so the two don't overlap.
  DrawRidges(image, 235, 50, seed);
  return image;
}

}  // namespace pad_virtual
