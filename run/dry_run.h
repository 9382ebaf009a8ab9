// The dry run: the whole maintenance run on private copies of the game's files, and a report of
// what it would change. No file of the game's tree is created, changed or removed.
#pragma once

#include <cstdio>
#include <string>

#include "common/clock.h"
#include "common/control_record.h"
#include "common/file_system.h"

namespace kx {

// Copies the files the run opens into a private folder under the temporary directory, runs on
// them with no backup and without the screen, and writes on `out` what the run would change:
// the warps of the sector file (as kxcheck reports changes), the black hole, the game settings,
// and the lines it would append to the sysop log and to the user log (the bulletin). Returns
// the run's exit code: 0, 1 when the run would stop on a check of its own (its screen lines
// are shown), or the DosError's number when it would stop on a file error (shown on `err`).
// The private folder is removed at the end. A file of the tree that cannot be read throws
// DosError before anything runs.
int DryRun(FileSystem& files, const ControlRecord& control, const std::string& control_name,
           Clock& clock, std::FILE* out, std::FILE* err);

}  // namespace kx
