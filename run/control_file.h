// Reading the control file named on the command line, with the messages of a failed start.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/control_record.h"
#include "common/screen.h"

namespace kx {

// Reads the control file named by the only parameter. Without exactly one parameter, for a file
// that cannot be opened for reading and writing, for one shorter than a control record, and for
// settings the run refuses, it writes why on the screen and returns nothing.
std::optional<ControlRecord> ReadControlFile(const std::vector<std::string>& parameters,
                                             TextScreen& screen);

// The control record in `bytes`, the start of the control file `name` (as the command line gives
// it): for a file shorter than a control record, and for settings the run refuses, it writes
// why on the screen and returns nothing.
std::optional<ControlRecord> AcceptControlImage(const std::string& name,
                                                std::span<const uint8_t> bytes, TextScreen& screen);

// Writes `message` to the screen, one line for each of its lines.
void WriteMessage(TextScreen& screen, const std::string& message);

}  // namespace kx
