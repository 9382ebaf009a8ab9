// The maintenance run from start to end.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/screen.h"
#include "files/file_system.h"
#include "format/control_record.h"
#include "rules/preflight.h"
#include "run/night_transaction.h"

namespace kx {

// How a run keeps its backup.
struct RunOptions {
  int kept_backups = kDefaultKeptGenerations;  // generations kept in KXBACKUP; 0 makes none
  // Where a stop the run reports itself is explained, when given: one line with the full path
  // looked at, the reason and what to do, for standard error after the screen's lines.
  std::string* stop_note = nullptr;
};

// Runs the maintenance with the program's parameters (without the program's name), in the
// current directory. Returns 0 after a normal run and 1 after a stop that the run reports
// itself (no or a missing control file, a refused control file, a missing required file, a
// game file refused before the first change).
// A failing file operation throws DosError; the files stay as the steps so far left them.
// Only one run works on a universe at a time: a run takes the universe lock (a kernel lock on
// a file in the backup folder) before its first change, and one that finds it taken stops at
// once, changing nothing. Root does not run on a tree another user owns.
// A game file that another program changed while the run worked throws Refusal.
// Before its first change the run keeps a generation of the backup (unless `options` turns it
// off); a backup that cannot be made stops the run with its DosError, every game file unchanged.
int RunKorvex(FileSystem& files, const std::vector<std::string>& parameters, TextScreen& screen,
              Clock& clock, const RunOptions& options = {});

// Reads the control file named by `parameters` as the run does, its messages on `screen`;
// nothing when it cannot be, and then where and why in `stop_note` (when given).
std::optional<ControlRecord> ReadRunControl(FileSystem& files,
                                            const std::vector<std::string>& parameters,
                                            TextScreen& screen, std::string* stop_note);

// The run with the control file read, `control_name` as it was given: the same steps as
// RunKorvex from the root rule on.
int RunMaintenance(FileSystem& files, ControlRecord control, const std::string& control_name,
                   TextScreen& screen, Clock& clock, const RunOptions& options);

}  // namespace kx
