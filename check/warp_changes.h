// The sectors whose warps differ between an earlier copy of the sector file and the sector file.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "check/universe_files.h"

namespace kx {

struct SectorChange {
  int sector;
  std::optional<WarpWords> before;  // nothing when the earlier copy holds no record for it
  std::optional<WarpWords> after;   // nothing when the sector file holds no record for it
  bool operator==(const SectorChange&) const = default;
};

// Every sector, in order, whose warp words differ between `before` and `after`, or that only
// one of them holds a record for.
std::vector<SectorChange> CompareWarps(std::span<const WarpWords> before,
                                       std::span<const WarpWords> after);

}  // namespace kx
