// The control file's checks before anything else happens: a control image too short to hold a
// record, and settings that the run refuses before it changes any game file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "console/screen.h"
#include "format/control_record.h"

namespace kx {

// Returns the message that explains why the run cannot work with `control` and what to change,
// or nothing when the run can go on. Each line of the message is one screen line.
std::optional<std::string> RefuseControlRecord(const ControlRecord& control);

// The control record in `bytes`, the start of the control file `name` (as the command line gives
// it): for a file shorter than a control record, and for settings the run refuses, it writes
// why on the screen and returns nothing.
std::optional<ControlRecord> AcceptControlImage(const std::string& name,
                                                std::span<const uint8_t> bytes, TextScreen& screen);

// Writes `message` to the screen, one line for each of its lines.
void WriteMessage(TextScreen& screen, const std::string& message);

}  // namespace kx
