// The worm hole: one fixed sector whose six warps are drawn anew in every run.
#pragma once

#include "run/run_context.h"

namespace kx {

void RunWormHole(RunContext& run);

}  // namespace kx
