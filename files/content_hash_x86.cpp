// The SHA-256 compression with the processor's SHA instructions, where it has them: the same
// digest as the portable compression, about ten times as fast, which matters as a run
// fingerprints the sector file several times.
#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "files/content_hash_compress.h"

namespace kx {
namespace {

__attribute__((target("sha,sse4.1,ssse3"))) void CompressWithShaInstructions(
    std::array<uint32_t, 8>& state, const uint8_t* blocks, size_t count,
    const uint32_t* round_constants) {
  const __m128i byte_order = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The instructions keep the state as ABEF and CDGH.
  __m128i swapped = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i*>(&state[0])), 0xB1);
  __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i*>(&state[4])), 0x1B);
  __m128i state0 = _mm_alignr_epi8(swapped, state1, 8);
  state1 = _mm_blend_epi16(state1, swapped, 0xF0);
  for (; count > 0; --count, blocks += 64) {
    const __m128i abef = state0;
    const __m128i cdgh = state1;
    __m128i words[4];
    for (int i = 0; i < 4; ++i) {
      words[i] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byte_order);
    }
    // Sixteen groups of four rounds; the message schedule for later groups is made on the way.
    // Unrolled, so that the four words stay in registers.
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      __m128i message = _mm_add_epi32(
          words[i % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(round_constants + 4 * i)));
      state1 = _mm_sha256rnds2_epu32(state1, state0, message);
      if (i >= 3 && i <= 14) {
        __m128i& next = words[(i + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(words[i % 4], words[(i + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, words[i % 4]);
      }
      message = _mm_shuffle_epi32(message, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, message);
      if (i >= 1 && i <= 12) {
        words[(i + 3) % 4] = _mm_sha256msg1_epu32(words[(i + 3) % 4], words[i % 4]);
      }
    }
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
  }
  swapped = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(swapped, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, swapped, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

bool HasShaInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}

}  // namespace

BlockCompressor FastBlockCompressor() {
  static const bool available = HasShaInstructions();
  return available ? CompressWithShaInstructions : nullptr;
}

}  // namespace kx
