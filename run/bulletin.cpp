#include "run/bulletin.h"

namespace kx {

void AppendBulletin(RunContext& /*run*/) {}

}  // namespace kx
