// Removes repeated values from every sector's warp list.
#pragma once

#include "run/run_context.h"
#include "run/warp_map.h"

namespace kx {

void RemoveDuplicateWarps(WarpMap& map);

}  // namespace kx
