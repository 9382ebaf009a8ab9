// The health of a universe's warp network: bad warps, badly kept lists, one-way warps, and
// which sectors can be reached from sector 1 and reach it again. Pure functions on the warp
// lists; reading the files is done elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kx {

// The six warp slots of one sector, slot 1 first; 0 marks an empty slot.
using WarpList = std::array<int16_t, 6>;

// How many one-way warps a report lists by name; all of them are counted.
constexpr int kOneWayShown = 10;

struct BadWarp {
  int sector;
  int slot;  // 1-6
  int16_t value;
  bool operator==(const BadWarp&) const = default;
};

struct OneWayWarp {
  int from;
  int to;
  bool operator==(const OneWayWarp&) const = default;
};

struct WarpAnalysis {
  int sector_count = 0;                    // N: the sectors are 1..N
  int sectors_with_record = 0;             // of those, the ones the sector file holds a record for
  int warp_count = 0;                      // filled slots of sectors 1..N
  std::vector<BadWarp> out_of_range;       // below 0 or above N, in sector and slot order
  std::vector<BadWarp> to_missing_record;  // within 1..N to a sector without a record, in order
  std::vector<int> gaps;                   // an empty slot before a filled one
  std::vector<int> repeats;                // the same sector twice in one list
  std::vector<int> no_warp_out;            // every slot empty (or no record at all)
  int one_way_count = 0;                   // warps s -> t (t != s) where t has no warp back to s
  std::vector<OneWayWarp> one_way_first;   // the first kOneWayShown of them, in sector order
  std::vector<int> unreachable;            // cannot be reached from sector 1 by following warps
  std::vector<int> cannot_reach_first;     // sector 1 cannot be reached from them
  std::vector<int> largest_group;          // the largest set of sectors that all reach each other
  int group_count = 0;                     // number of such maximal sets (strongly connected parts)
};

// Analyses sectors 1..sector_count. `warps[s - 1]` holds the list of sector s; sectors past the
// end of `warps` have no record and therefore no warps. Lists past sector_count are ignored.
// Warps to sectors outside 1..N are reported and are no link of the network. Works without
// recursion, so any size of universe is safe.
WarpAnalysis AnalyseWarps(std::span<const WarpList> warps, int sector_count);

}  // namespace kx
