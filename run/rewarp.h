// PermaWarps: random sectors cut out of the warp network and wired anew.
#pragma once

#include <cstdint>

#include "common/screen.h"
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

// Sets the first slot of `x` that holds `v` to `w`. When none holds it, writes
// " Preserving OneWay Warp" to the screen and changes nothing.
void ReplaceWarp(TextScreen& screen, WarpMap& map, int x, int v, int w);

// Whether `x` warps to `v` afterwards: the first slot that holds `v` answers yes, the first
// empty slot takes `v` and answers yes; a full list without `v` answers no.
bool AddWarp(WarpMap& map, int x, int v);

// Adds 1 to `room_count` when slot 6 - m of `x` is empty.
void CountIfRoom(const WarpMap& map, int x, int m, int16_t& room_count);

// Tries a target draw allows before it gives up.
constexpr long TargetDrawLimit(int sector_count) { return 1000L * sector_count; }

}  // namespace kx
