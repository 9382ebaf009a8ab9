// The worm hole: one fixed sector whose six warps are drawn anew in every run.
#pragma once

#include "run/run_context.h"

namespace kx {

// Rewrites the sector file through the sector file replacement with the six warp slots of
// sector `WormHoleSector` (record 1 when it is 1 or less) each set to a sector drawn from 1 to
// `SectorCount`, and logs the six targets. The generator is reseeded after each record copied
// before the worm hole. Throws DosError when the sector file holds fewer records than the
// worm-hole sector, or on any file error; the sector file is then unchanged.
void RunWormHole(RunContext& run);

}  // namespace kx
