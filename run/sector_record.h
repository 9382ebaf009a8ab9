// One record of the game's sector file and the two ways the run tool addresses its six warp
// slots: the hole features see slot 1 at offset 43, the warp map at offset 45. Nothing converts
// between the two columns; every byte a feature does not name is carried through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace kx {

constexpr size_t kSectorRecordSize = 91;
constexpr int kWarpSlots = 6;
constexpr size_t kHoleSlotOffset = 43;  // slot 1 of the worm hole and the black hole
constexpr size_t kMapSlotOffset = 45;   // slot 1 of the warp map

using SectorRecord = std::array<uint8_t, kSectorRecordSize>;

// REQUIRES: 1 <= slot <= 6.
inline int16_t HoleSlot(const SectorRecord& record, int slot) {
  return Get16(record.data() + kHoleSlotOffset + 2 * (slot - 1));
}
inline void SetHoleSlot(SectorRecord& record, int slot, int16_t value) {
  Put16(record.data() + kHoleSlotOffset + 2 * (slot - 1), value);
}
inline int16_t MapSlot(const SectorRecord& record, int slot) {
  return Get16(record.data() + kMapSlotOffset + 2 * (slot - 1));
}
inline void SetMapSlot(SectorRecord& record, int slot, int16_t value) {
  Put16(record.data() + kMapSlotOffset + 2 * (slot - 1), value);
}

}  // namespace kx
