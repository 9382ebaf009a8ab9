// The activity bulletin appended to the players' log.
#pragma once

#include "run/run_context.h"

namespace kx {

void AppendBulletin(RunContext& run);

}  // namespace kx
