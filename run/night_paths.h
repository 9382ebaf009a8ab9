// The files of a night by their role, found once from the control file at the start and handed
// to the run's commit, to the undo and to the recovery; and the check that a journal's files are
// the ones the control file names now.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "format/control_record.h"
#include "rules/night_journal.h"

namespace kx {

// A game file a night may replace by rename.
struct GameFile {
  std::string role;  // "sector", "sector-here", "settings" or "black-hole"
  std::string path;  // host path
};

// The game files that a run with `control`, started in the current directory, replaces: the
// sector file when a feature rewrites it, the sector file of the current directory when
// PermaWarps saves into another file than that, the game settings file, and the black-hole data
// file when the black hole runs. With `every_role`, the files of every role as if every feature
// were on, the sector file of the current directory named even when it is the other one.
std::vector<GameFile> NightFiles(FileSystem& files, const ControlRecord& control,
                                 bool every_role = false);

// Every file of a night by its role, found once from the control file at the start and handed
// to the run's commit, to the undo and to the recovery.
struct NightPaths {
  std::string bbs;             // the BBS directory: the folder of the backup folder
  std::string backup_folder;   // KXBACKUP in it
  std::vector<GameFile> game;  // every role (NightFiles with every_role)
  GameFile sysop_log;
  GameFile user_log;
  std::vector<std::string> scratch;  // SECTTEMP.D8A and the warp map's working copy

  // The game file of `role`, or nothing; "sector-here" is the sector file when none is named.
  std::optional<std::string> PathOf(const std::string& role) const;
};
NightPaths ResolveNightPaths(FileSystem& files, const ControlRecord& control);

// Throws Refusal unless every game file and log that `night` names is the one `paths` gives
// for its role now: a journal copied with its tree, or kept from another control file, never
// acts on files outside the tree the control file names.
void RequireOwnPaths(FileSystem& files, const Night& night, const NightPaths& paths);

// Whether the names `a` and `b` lead to one file, every link resolved.
bool NamesOneFile(FileSystem& files, const std::string& a, const std::string& b);

}  // namespace kx
