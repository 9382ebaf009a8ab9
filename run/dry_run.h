// The dry run: the whole maintenance run on the game's files as they are, with every change kept
// in memory, and a report of what it would change. Nothing is created, changed or removed on
// any disk, so that an interrupted dry run leaves nothing behind.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/clock.h"
#include "files/file_system.h"
#include "format/control_record.h"

namespace kx {

// Runs the maintenance with `parameters` (the control file's name) through an overlay of
// `files` that reads the disk and keeps the run's writes in memory, with no backup and without
// the screen, and writes on `out` what the run would change: the warps of the sector file (as
// kxcheck reports changes), the black hole, the game settings, and the lines it would append to
// the sysop log and to the user log (the bulletin). The run's own checks (root on another
// user's tree, links of other users, files and folders it may not write, a read-only disk) see
// the disk's answers, so the dry run stops where the run would.
// `hold_universe` is called with the control record once it is read, before the run's first
// step; it holds the universe still for the rest of the dry run, or says why it cannot and
// returns false (the dry run then returns 1).
// Returns the run's exit code: 0, 1 when the run would stop on a check or a refusal of its own,
// or the DosError's number when it would stop on a file error; a stop shows the run's screen
// lines on `out` and "The run would stop here: " with the reason on `err`.
int DryRun(FileSystem& files, const std::vector<std::string>& parameters, Clock& clock,
           std::FILE* out, std::FILE* err,
           const std::function<bool(const ControlRecord&)>& hold_universe);

}  // namespace kx
