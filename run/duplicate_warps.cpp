#include "run/duplicate_warps.h"

namespace kx {

void RemoveDuplicateWarps(WarpMap& map) {
  for (int sector = 1; sector <= map.sector_count(); ++sector) {
    for (int i = 1; i <= 5; ++i) {
      // Downwards, so that a removal moves only values already compared with slot i.
      for (int j = 6; j >= i + 1; --j) {
        if (map.Slot(sector, j) != map.Slot(sector, i)) continue;
        for (int k = j; k <= 5; ++k) map.SetSlot(sector, k, map.Slot(sector, k + 1));
        map.SetSlot(sector, 6, 0);
      }
    }
  }
}

}  // namespace kx
