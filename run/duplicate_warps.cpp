#include "run/duplicate_warps.h"

namespace kx {

void RemoveDuplicateWarps(WarpMap& /*map*/) {}

}  // namespace kx
