#include "run/randomisers.h"

namespace kx {

void RunRandomisers(RunContext& /*run*/) {}

}  // namespace kx
