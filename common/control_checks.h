// Settings that the run refuses before it changes any game file.
#pragma once

#include <optional>
#include <string>

#include "common/control_record.h"

namespace kx {

// Returns the message that explains why the run cannot work with `control` and what to change,
// or nothing when the run can go on. Each line of the message is one screen line.
std::optional<std::string> RefuseControlRecord(const ControlRecord& control);

}  // namespace kx
