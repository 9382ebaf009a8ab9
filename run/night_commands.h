// The commands of kxkorvex beside the run: putting the last run's backup back (--undo) and the
// dry run (--dry-run).
#pragma once

#include <cstdio>

#include "console/clock.h"
#include "files/file_system.h"
#include "run/korvex_command_line.h"

namespace kx {

// `kxkorvex --undo [--force] [--generation NAME] CFG`: reads the control file, refuses as a run
// does for root on another user's tree, takes the universe lock as a run does, finishes what a
// stopped night left, and puts the files back as they were before the chosen night (the newest
// not yet taken back). Messages go to `out` and `err`. Returns 0 when they are back, 1 after a
// refusal; a failing file operation throws DosError.
int UndoCommand(FileSystem& files, const KorvexCommandLine& command, std::FILE* out,
                std::FILE* err);

// `kxkorvex --list-backups CFG`: lists the generations of the backup, holding the readers' lock.
int ListBackupsCommand(FileSystem& files, const KorvexCommandLine& command, std::FILE* out,
                       std::FILE* err);

// `kxkorvex --dry-run CFG`: reads the control file, holds the universe still with the readers'
// lock and reports what a run would change (see DryRun).
int DryRunCommand(FileSystem& files, const KorvexCommandLine& command, Clock& clock, std::FILE* out,
                  std::FILE* err);

}  // namespace kx
