// Reading the control file for the report, for reading only: a sysop or a monitoring user who
// may not write the control file still gets a report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "files/file_system.h"
#include "format/control_record.h"

namespace kx {

// Reads the control file named by the only parameter. Writes why on `screen` and returns
// nothing without exactly one parameter, for a file that is missing or cannot be read, one that
// is no regular file (it is never waited on), one shorter than a control record, and for
// settings the run refuses. `reader` is the command that reads it, for the advice ("kxcheck").
// Never throws a file error.
std::optional<ControlRecord> ReadControlForCheck(FileSystem& files,
                                                 const std::vector<std::string>& parameters,
                                                 TextScreen& screen, const std::string& reader);

}  // namespace kx
