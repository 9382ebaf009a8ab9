// The black-hole data file: the black hole of the last run, kept so that the next run can give
// the sector its warps back. Seven 16-bit signed little-endian values, 14 bytes: the sector,
// then its six warp slots as they were before it became the black hole.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/bytes.h"
#include "format/sector_record.h"

namespace kx {

struct BlackHoleEntry {
  int16_t sector = -5;  // matches no record
  std::array<int16_t, kWarpSlots> saved_slots{1, 1, 1, 1, 1, 1};
};

constexpr size_t kBlackHoleFileSize = 2 * (1 + kWarpSlots);

// The sectors the black hole step draws a new black hole from, 11 to 5000 (4,990 choices),
// whatever the size of the universe. A recorded black hole outside them was not drawn by a run.
constexpr int kFirstBlackHole = 11;
constexpr int kLastBlackHole = 5000;
constexpr uint16_t kBlackHoleChoices = kLastBlackHole - kFirstBlackHole + 1;
static_assert(kBlackHoleChoices == 4990);

// Whether `sector` is one the black hole step can draw.
constexpr bool IsBlackHoleSector(int sector) {
  return sector >= kFirstBlackHole && sector <= kLastBlackHole;
}

using BlackHoleImage = std::array<uint8_t, kBlackHoleFileSize>;

inline BlackHoleImage EncodeBlackHoleEntry(const BlackHoleEntry& entry) {
  BlackHoleImage image{};
  Put16(image.data(), entry.sector);
  for (int slot = 1; slot <= kWarpSlots; ++slot) {
    Put16(image.data() + 2 * slot, entry.saved_slots[slot - 1]);
  }
  return image;
}

// Decodes what a data file holds: the values that `bytes` does not hold whole (a short file)
// keep their presets, and bytes past the seventh value are ignored.
inline BlackHoleEntry DecodeBlackHoleEntry(std::span<const uint8_t> bytes) {
  BlackHoleEntry entry;
  const size_t values = std::min(bytes.size(), kBlackHoleFileSize) / 2;
  if (values >= 1) entry.sector = Get16(bytes.data());
  for (size_t slot = 1; slot < values; ++slot) {
    entry.saved_slots[slot - 1] = Get16(bytes.data() + 2 * slot);
  }
  return entry;
}

}  // namespace kx
