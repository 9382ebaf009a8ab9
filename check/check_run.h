// kxcheck from start to end: reads the control file and the game's files, never writes any.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "check/check_command_line.h"
#include "check/check_report.h"
#include "files/file_system.h"
#include "format/control_record.h"

namespace kx {

// Reads the sector file, the black-hole data file, the game settings file and the two earlier
// copies of the sector file under the control file's directories. A game settings file that
// cannot be read is noted in the report. Throws DosError when the sector file, or an earlier
// copy of it that exists, cannot be read.
CheckReport BuildReport(FileSystem& files, const ControlRecord& control,
                        const std::string& control_name);

// Runs kxcheck with its options and parameters (the control file's name). Writes the report to
// `out`, messages to `err` (and the control file's messages to `out` for a text report, to `err`
// for JSON). Returns 0 when the universe is sound, 2 when it is not, and 1 after a failed start or
// a file it cannot read.
int RunCheck(FileSystem& files, const CheckOptions& options,
             const std::vector<std::string>& parameters, std::FILE* out, std::FILE* err);

}  // namespace kx
