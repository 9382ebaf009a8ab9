#include "run/black_hole.h"

namespace kx {

void RunBlackHole(RunContext& /*run*/) {}

}  // namespace kx
