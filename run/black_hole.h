// The black hole: a sector whose warps all lead back to itself, moved in every run.
#pragma once

#include "run/run_context.h"

namespace kx {

void RunBlackHole(RunContext& run);

}  // namespace kx
