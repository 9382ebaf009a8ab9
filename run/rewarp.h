// PermaWarps: random sectors cut out of the warp network and wired anew.
#pragma once

#include "run/run_context.h"
#include "run/warp_map.h"

namespace kx {

void RewarpSectors(RunContext& run, WarpMap& map);

}  // namespace kx
