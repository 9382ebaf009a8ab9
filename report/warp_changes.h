// The sectors whose warps differ between an earlier copy of the sector file and the sector file.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/universe_files.h"

namespace kx {

struct SectorChange {
  int sector;
  std::optional<WarpWords> before;  // nothing when the earlier copy holds no record for it
  std::optional<WarpWords> after;   // nothing when the sector file holds no record for it
  bool operator==(const SectorChange&) const = default;
};

// The warps the game follows (the warp map's six slots) of one changed sector: the sectors it
// no longer leads to, the ones it leads to anew and the ones it kept, each in slot order and
// without repeats. A side without a record has no warps.
struct WarpDelta {
  std::vector<int> removed;
  std::vector<int> added;
  std::vector<int> kept;
};
WarpDelta DeltaOf(const SectorChange& change);

// The change in plain words, one line without its end, e.g.
// "sector 16: 162 896 -> 162 896 474 (added 474)". Empty slots before a filled one show as
// "-"; a change of the hole features' first slot (the word before the warp map's slot 1) is
// named after the warps.
std::string DescribeChange(const SectorChange& change);

// Every sector, in order, whose warp words differ between `before` and `after`, or that only
// one of them holds a record for.
std::vector<SectorChange> CompareWarps(std::span<const WarpWords> before,
                                       std::span<const WarpWords> after);

}  // namespace kx
