/*
 * Returns no refusal for any control record, whose contents it ignores.
 */
#include "run/control_checks.h"

namespace kx {

std::optional<std::string> RefuseControlRecord(const ControlRecord& /*control*/) {
  return std::nullopt;
}

}  // namespace kx
