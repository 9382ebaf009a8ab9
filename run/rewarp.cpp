#include "run/rewarp.h"

namespace kx {

void RewarpSectors(RunContext& /*run*/, WarpMap& /*map*/) {}

}  // namespace kx
