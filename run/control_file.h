// Reading the control file named on the command line, with the messages of a failed start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "files/file_system.h"
#include "format/control_record.h"

namespace kx {

// Reads the control file named by the only parameter. Without exactly one parameter, for a file
// that cannot be opened for reading and writing, for one shorter than a control record, and for
// settings the run refuses, it writes why on the screen and returns nothing.
std::optional<ControlRecord> ReadControlFile(FileSystem& files,
                                             const std::vector<std::string>& parameters,
                                             TextScreen& screen);

}  // namespace kx
