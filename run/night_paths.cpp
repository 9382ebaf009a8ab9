/*
 * Turns the control file into the paths a night works on, and checks a journal against them.
 * ResolveNightPaths gathers the backup folder, game files, logs and scratch files, taking the game
 * files from NightFiles with every feature switched on. RequireOwnPaths then looks up each journal
 * entry by role through PathOf and compares files, not spellings, through NamesOneFile.
 */
#include "run/night_paths.h"

#include "files/dos_error.h"
#include "files/game_paths.h"

namespace kx {

// Whether the names `a` and `b` lead to one file, every link resolved.
bool NamesOneFile(FileSystem& files, const std::string& a, const std::string& b) {
  const std::optional<std::string> first = files.CanonicalName(a);
  const std::optional<std::string> second = files.CanonicalName(b);
  // A name that yields no canonical form matches nothing, not even another such name, so the check
  // refuses rather than guesses.
  return first && second && *first == *second;
}

void RequireOwnPaths(FileSystem& files, const Night& night, const NightPaths& paths) {
  const auto refuse = [&](const std::string& held, const std::optional<std::string>& named) {
    throw Refusal("The journal of the run of " + NightTime(night.name) + " in " +
                  PrintableName(night.folder) + " names " + PrintableName(held) +
                  ", but the control file names " +
                  (named ? PrintableName(*named) : std::string("no such file")) +
                  ". Nothing was changed. Start kxkorvex in the directory that run started in, "
                  "with the same control file.");
  };
  for (const NightEntry& entry : night.entries) {
    const std::optional<std::string> named = paths.PathOf(entry.role);
    if (!named || !NamesOneFile(files, *named, entry.path)) refuse(entry.path, named);
  }
  // A log line may match either log, whatever its role; the refusal cites the sysop log in both
  // cases.
  for (const NightAppend& append : night.appends) {
    if (!NamesOneFile(files, append.path, paths.sysop_log.path) &&
        !NamesOneFile(files, append.path, paths.user_log.path)) {
      refuse(append.path, paths.sysop_log.path);
    }
  }
}

std::optional<std::string> NightPaths::PathOf(const std::string& role) const {
  for (const GameFile& file : game) {
    if (file.role == role) return file.path;
  }
  // NightFiles leaves "sector-here" out when both paths are spelled alike, so the role falls back
  // to "sector".
  if (role == "sector-here") return PathOf("sector");
  return std::nullopt;
}

NightPaths ResolveNightPaths(FileSystem& files, const ControlRecord& control) {
  NightPaths paths;
  paths.backup_folder = BackupFolderPath(files, control.BbsPath);
  paths.bbs = DirectoryOf(paths.backup_folder);
  paths.game = NightFiles(files, control, true);
  paths.sysop_log = {"sysop-log", SysopLogPath(files, control)};
  paths.user_log = {"user-log", UserLogPath(files, control)};
  paths.scratch = {TemporarySectorFilePath(files, control), WorkingCopyPath(files, control)};
  return paths;
}

std::vector<GameFile> NightFiles(FileSystem& files, const ControlRecord& control, bool every_role) {
  ControlRecord c = control;
  if (every_role) c.WormHoleOn = c.BlackHoleOn = c.PermaWarpsOn = 1;
  const std::string sector = SectorFilePath(files, c);
  const std::string here = c.PermaWarpsOn ? LiveSectorPath(files, c) : sector;
  const bool perma_here = here != sector && !SameFile(files, here, sector);
  std::vector<GameFile> game_files;
  // With only PermaWarps on and saving into a different file, "sector" is left out and the list is
  // "sector-here", "settings".
  if (c.WormHoleOn || c.BlackHoleOn || (c.PermaWarpsOn && !perma_here)) {
    game_files.push_back({"sector", sector});
  }
  // With every_role, a second spelling of the same file is listed too.
  if (perma_here || (every_role && here != sector)) game_files.push_back({"sector-here", here});
  game_files.push_back({"settings", SettingsFilePath(files, c)});
  if (c.BlackHoleOn) game_files.push_back({"black-hole", BlackHoleFilePath(files, c)});
  return game_files;
}

}  // namespace kx
