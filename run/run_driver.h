// The maintenance run from start to end.
#pragma once

#include <string>
#include <vector>

#include "common/clock.h"
#include "common/control_record.h"
#include "common/screen.h"
#include "run/backup.h"

namespace kx {

// How a run keeps its backup.
struct RunOptions {
  int kept_backups = kDefaultKeptGenerations;  // generations kept in KXBACKUP; 0 makes none
};

// Runs the maintenance with the program's parameters (without the program's name), in the
// current directory. Returns 0 after a normal run and 1 after a stop that the run reports
// itself (no or a missing control file, a refused control file, a missing required file).
// A failing file operation throws DosError; the files stay as the steps so far left them.
int RunKorvex(const std::vector<std::string>& parameters, TextScreen& screen, Clock& clock,
              const RunOptions& options = {});

// The run from the required-file check on, with the control file read. Before the first change
// it makes a generation of the backup (unless `options` turns it off); a backup that cannot be
// made stops the run with its DosError, every game file unchanged.
int RunMaintenance(ControlRecord control, TextScreen& screen, Clock& clock,
                   const RunOptions& options);

}  // namespace kx
