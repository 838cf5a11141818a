#include "common/base64.h"

#include <cstring>

namespace vantrel {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value: a group of three bytes takes two lookups instead of
// four, which matters for camera frames of a few hundred kilobytes several times a second.
struct PairTable {
  char pairs[4096][2];
  constexpr PairTable() : pairs{} {
    for (int v = 0; v < 4096; ++v) {
      pairs[v][0] = kAlphabet[v >> 6];
      pairs[v][1] = kAlphabet[v & 63];
    }
  }
};
constexpr PairTable kPairs;
}  // namespace

void AppendBase64Unpadded(std::string& out, const unsigned char* data, std::size_t length) {
  const std::size_t start = out.size();
  out.resize(start + (length / 3) * 4 + (length % 3 ? length % 3 + 1 : 0));
  char* dst = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8) | data[i + 2];
    std::memcpy(dst, kPairs.pairs[v >> 12], 2);
    std::memcpy(dst + 2, kPairs.pairs[v & 0xFFF], 2);
    dst += 4;
  }
  if (length - i == 1) {
    const unsigned v = unsigned(data[i]) << 16;
    *dst++ = kAlphabet[v >> 18];
    *dst++ = kAlphabet[(v >> 12) & 63];
  } else if (length - i == 2) {
    const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8);
    *dst++ = kAlphabet[v >> 18];
    *dst++ = kAlphabet[(v >> 12) & 63];
    *dst++ = kAlphabet[(v >> 6) & 63];
  }
}

std::string Base64Unpadded(std::string_view bytes) {
  std::string out;
  AppendBase64Unpadded(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return out;
}

std::string Base64Padded(std::string_view bytes) {
  std::string out = Base64Unpadded(bytes);
  while (out.size() % 4 != 0) out += '=';
  return out;
}

}  // namespace vantrel
