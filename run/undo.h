// Taking a night back: the game files a run replaces, as the backup keeps them, and putting the
// newest generation of the backup back in place.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/control_record.h"
#include "run/backup.h"

namespace kx {

// The game files that a run with `control`, started in the current directory, replaces by
// rename: the sector file when a feature rewrites it, the sector file of the current directory
// when PermaWarps saves into another file than that, the game settings file, and the
// black-hole data file when the black hole runs. Every role is named even when its file does
// not exist yet.
std::vector<GameFile> ReplacedGameFiles(const ControlRecord& control);

// Puts the newest generation of the backup of `control`'s universe back through the crash-safe
// path and writes a line to the sysop log. Refuses, changing nothing and returning 1 with the
// reason on `err`, when there is no generation, when it was put back already, when the sysop
// log cannot be opened, when the control file now names other files, when a kept file is
// damaged, or when a game file changed since that run (unless `force`, which says on `out`
// what is lost). Returns 0 when the generation is back. A failing file operation throws
// DosError; each game file is then whole, old or put back, and a second undo finishes the work.
// `control_name` is the control file's name as given, for the messages.
// REQUIRES: the caller holds the universe lock in its exclusive mode.
int UndoLastRun(const ControlRecord& control, const std::string& control_name, bool force,
                std::FILE* out, std::FILE* err);

// "20261224-004512" as "2026-12-24 00:45:12".
std::string GenerationTime(const std::string& name);

}  // namespace kx
