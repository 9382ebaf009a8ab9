#include "run/warp_map.h"

namespace kx {

WarpMap LoadWarpMap(RunContext& /*run*/) { return WarpMap(0); }
void SaveWarpMap(RunContext& /*run*/, WarpMap& /*map*/) {}

}  // namespace kx
