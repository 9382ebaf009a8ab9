// The commands of kxkorvex beside the run: putting the last run's backup back (--undo) and the
// dry run (--dry-run), and the options that choose them and the backup's count.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/clock.h"
#include "run/run_driver.h"

namespace kx {

struct KorvexCommand {
  enum class Mode { kRun, kUndo, kDryRun };
  Mode mode = Mode::kRun;
  bool force = false;  // --force: an undo may throw away what the game changed since the run
  RunOptions run;
  std::vector<std::string> parameters;  // what is not one of these options, in order
  std::string error;                    // why the command line is refused; empty when it is not
};

// Picks "--undo", "--force", "--dry-run", "--no-backup" and "--keep-backups=N" (N from 0 to
// 999, 0 making no backup) out of `arguments`; every other argument is a parameter, as before.
KorvexCommand ParseKorvexCommand(const std::vector<std::string>& arguments);

// `kxkorvex --undo [--force] CFG`: reads the control file, takes the universe lock as a run
// does and puts the newest generation of the backup back. Messages go to `out` and `err`.
// Returns 0 when it is back, 1 after a refusal; a failing file operation throws DosError.
int UndoCommand(const KorvexCommand& command, std::FILE* out, std::FILE* err);

// `kxkorvex --dry-run CFG`: reads the control file, holds the universe still with the readers'
// lock and reports what a run would change (see DryRun).
int DryRunCommand(const KorvexCommand& command, Clock& clock, std::FILE* out, std::FILE* err);

}  // namespace kx
