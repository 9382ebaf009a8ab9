// The warp map: the six warp slots of every sector in memory, loaded from the sector file,
// changed by the rewarping and the duplicate removal, and saved back.
#pragma once

#include <cstdint>
#include <vector>

#include "run/run_context.h"

namespace kx {

class WarpMap {
 public:
  explicit WarpMap(int sector_count) : slots_(static_cast<size_t>(sector_count) * 6) {}
  int sector_count() const { return static_cast<int>(slots_.size() / 6); }
  // REQUIRES: 1 <= sector <= sector_count(), 1 <= slot <= 6.
  int16_t Slot(int sector, int slot) const { return slots_[(sector - 1) * 6 + slot - 1]; }
  void SetSlot(int sector, int slot, int16_t value) { slots_[(sector - 1) * 6 + slot - 1] = value; }

 private:
  std::vector<int16_t> slots_;
};

WarpMap LoadWarpMap(RunContext& run);
void SaveWarpMap(RunContext& run, WarpMap& map);

}  // namespace kx
