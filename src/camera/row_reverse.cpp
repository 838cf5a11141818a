#include "camera/row_reverse.h"

#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define VANTREL_X86 1
#endif

namespace vantrel::camera {
namespace {

// Eight bytes at a time with a byte swap; works on every processor.
void ReverseWords(const unsigned char* source, std::size_t length, unsigned char* target) {
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, source + i, 8);
    word = __builtin_bswap64(word);
    std::memcpy(target + length - i - 8, &word, 8);
  }
  for (; i < length; ++i) target[length - 1 - i] = source[i];
}

#ifdef VANTREL_X86
// Sixteen bytes at a time with one byte shuffle. The builds target processors without SSSE3 or
// AVX2 too, so the widest the processor has is chosen at run time.
__attribute__((target("ssse3"))) void ReverseShuffled(const unsigned char* source, std::size_t length,
                                                      unsigned char* target) {
  const __m128i reversed = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  std::size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + length - i - 16), _mm_shuffle_epi8(chunk, reversed));
  }
  ReverseWords(source + i, length - i, target);
}

// Thirty-two bytes at a time: a shuffle within each half, then the halves swapped.
__attribute__((target("avx2"))) void ReverseShuffledWide(const unsigned char* source, std::size_t length,
                                                         unsigned char* target) {
  const __m256i reversed = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  //
                                            15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  std::size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
    const __m256i halves_reversed = _mm256_shuffle_epi8(chunk, reversed);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + length - i - 32),
                        _mm256_permute4x64_epi64(halves_reversed, 0x4E));
  }
  ReverseShuffled(source + i, length - i, target);
}

using Reverser = void (*)(const unsigned char*, std::size_t, unsigned char*);

Reverser Fastest() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return ReverseShuffledWide;
  if (__builtin_cpu_supports("ssse3")) return ReverseShuffled;
  return ReverseWords;
}
#endif

}  // namespace

void ReverseBytes(const unsigned char* source, std::size_t length, unsigned char* target) {
#ifdef VANTREL_X86
  static const Reverser reverse = Fastest();
  reverse(source, length, target);
#else
  ReverseWords(source, length, target);
#endif
}

}  // namespace vantrel::camera
