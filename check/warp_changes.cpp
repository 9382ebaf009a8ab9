/*
 * Pairs two lists of warp words by position and keeps the sectors whose words differ; an empty
 * optional differs from every record, so a sector held by one side only is kept.
 */
#include "check/warp_changes.h"

#include <algorithm>

namespace kx {

std::vector<SectorChange> CompareWarps(std::span<const WarpWords> before,
                                       std::span<const WarpWords> after) {
  std::vector<SectorChange> changes;
  const size_t count = std::max(before.size(), after.size());
  for (size_t k = 0; k < count; ++k) {
    SectorChange change{static_cast<int>(k) + 1, std::nullopt, std::nullopt};
    if (k < before.size()) change.before = before[k];
    if (k < after.size()) change.after = after[k];
    if (change.before != change.after) changes.push_back(change);
  }
  return changes;
}

}  // namespace kx
