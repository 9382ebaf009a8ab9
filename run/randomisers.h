// The game settings randomisers: six settings drawn anew within the sysop's limits.
#pragma once

#include "run/run_context.h"

namespace kx {

void RunRandomisers(RunContext& run);

}  // namespace kx
