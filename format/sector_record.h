// One record of the game's sector file and the two ways the run tool addresses its six warp
// slots: the hole features see slot 1 at offset 43, the warp map at offset 45. Nothing converts
// between the two columns; every byte a feature does not name is carried through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/bytes.h"

namespace kx {

constexpr size_t kSectorRecordSize = 91;
constexpr int kWarpSlots = 6;

// A column of six warp slots: 16-bit signed little-endian words, slot 1 at `first_offset`.
struct SlotColumn {
  size_t first_offset;

  // REQUIRES: 1 <= slot <= 6.
  constexpr size_t OffsetOf(int slot) const {
    return first_offset + 2 * static_cast<size_t>(slot - 1);
  }
};

inline constexpr SlotColumn kHoleSlots{43};  // the worm hole's and the black hole's
inline constexpr SlotColumn kMapSlots{45};   // the warp map's
constexpr size_t kHoleSlotOffset = kHoleSlots.first_offset;
constexpr size_t kMapSlotOffset = kMapSlots.first_offset;
static_assert(kMapSlots.OffsetOf(kWarpSlots) + 2 <= kSectorRecordSize);

using SectorRecord = std::array<uint8_t, kSectorRecordSize>;

// REQUIRES: 1 <= slot <= 6.
inline int16_t GetSlot(const SectorRecord& record, SlotColumn column, int slot) {
  return Get16(record.data() + column.OffsetOf(slot));
}
inline void SetSlot(SectorRecord& record, SlotColumn column, int slot, int16_t value) {
  Put16(record.data() + column.OffsetOf(slot), value);
}
inline int16_t HoleSlot(const SectorRecord& record, int slot) {
  return GetSlot(record, kHoleSlots, slot);
}
inline void SetHoleSlot(SectorRecord& record, int slot, int16_t value) {
  SetSlot(record, kHoleSlots, slot, value);
}
inline int16_t MapSlot(const SectorRecord& record, int slot) {
  return GetSlot(record, kMapSlots, slot);
}
inline void SetMapSlot(SectorRecord& record, int slot, int16_t value) {
  SetSlot(record, kMapSlots, slot, value);
}

}  // namespace kx
