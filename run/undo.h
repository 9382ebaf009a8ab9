// Taking nights back, and finishing what a kill or a power cut left of one: the run and the
// undo read the same journal (night_transaction.h).
#pragma once

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "format/control_record.h"
#include "run/night_transaction.h"

namespace kx {

// Finishes what a kill, a power cut or an error cut off, before anything else changes the game
// files: a committed night gets every file its journal names, one never committed is removed
// (it changed nothing), and an undo cut off after its commit is completed, so that every game
// file comes from one night.
// Returns a line for each thing it finished; `completed_undo`, when given, says whether it
// completed an undo. Throws DosError on a failed file operation and Refusal for a journal it
// does not trust or one that names files outside the tree the control file names.
// REQUIRES: the universe lock held in its exclusive mode.
// `paths` are the night's files as the control file names them (ResolveNightPaths).
std::vector<std::string> RecoverInterruptedNight(FileSystem& files, const ControlRecord& control,
                                                 const NightPaths& paths,
                                                 bool* completed_undo = nullptr);

struct UndoRequest {
  bool force = false;             // even when the game changed a file since the newest night
  std::optional<std::string> to;  // the night to take back, with every later one; the newest
                                  // not yet taken back when none
};

// Puts back the game files as they were before the night `request.to` (and throws every later
// night away) through the crash-safe path, as one transaction, and writes a line to the sysop
// log. Refuses, changing nothing and returning 1 with the reason on `err`, when there is no such
// night or it was put back already, when the sysop log cannot be opened, when the control file
// now names other files, when a kept file is damaged, or when a game file changed since the
// newest of those nights (unless `force`, which says on `out` what is lost). Returns 0 when the
// files are back; a game file that another program changes while the undo works makes it put
// back what it had put back and refuse. `control_name` is the control file's name as given.
// REQUIRES: the universe lock held in its exclusive mode, RecoverInterruptedNight done.
int UndoNights(FileSystem& files, const ControlRecord& control, const NightPaths& paths,
               const std::string& control_name, const UndoRequest& request, std::FILE* out,
               std::FILE* err);

}  // namespace kx
