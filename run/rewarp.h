// PermaWarps: random sectors cut out of the warp network and wired anew.
#pragma once

#include <cstdint>

#include "run/run_context.h"
#include "run/warp_map.h"

namespace kx {

// Writes the "PemaWarps : " line to the sysop log, then makes RewarpCount attempts. Each
// attempt draws a sector S in 11..N; a sector with two, three or four warps (and enough room
// among its neighbours) has its first two neighbours joined in its stead, a third and fourth
// joined to them, its list emptied and one to three new two-way warps to drawn sectors.
// Changes only the map; the draws continue the run's random sequence.
// REQUIRES: the map loaded for N = SectorCount sectors, the sysop log open.
void RewarpSectors(RunContext& run, WarpMap& map);

// Tries a target draw allows before it gives up.
constexpr long TargetDrawLimit(int sector_count) { return 1000L * sector_count; }

}  // namespace kx
