// Removes repeated values from every sector's warp list.
#pragma once

#include "run/warp_map.h"

namespace kx {

// For every sector 1 to N, removes each slot that equals an earlier slot (0 included), moving
// the slots after it one place forward and emptying slot 6. The first copy of every value
// stays where it is, so slot 1 never changes and a gap shrinks to one empty slot.
void RemoveDuplicateWarps(WarpMap& map);

}  // namespace kx
