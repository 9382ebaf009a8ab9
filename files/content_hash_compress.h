// The processor-specific SHA-256 compression that content_hash.cpp uses where one is built in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kx {

// Compresses `count` 64-byte blocks into `state`, with the 64 round constants given.
using BlockCompressor = void (*)(std::array<uint32_t, 8>& state, const uint8_t* blocks,
                                 size_t count, const uint32_t* round_constants);

// The compression with the processor's own instructions, or nothing when it has none (or the
// build has no such code for it), for the portable one.
BlockCompressor FastBlockCompressor();
// The 64 round constants of SHA-256.
const uint32_t* RoundConstants();
// The compression in portable code, which every build has.
BlockCompressor PortableBlockCompressor();

}  // namespace kx
