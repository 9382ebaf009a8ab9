#include "run/worm_hole.h"

namespace kx {

void RunWormHole(RunContext& /*run*/) {}

}  // namespace kx
