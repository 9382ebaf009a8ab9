// Generations of the game files a run replaces, kept in the folder "KXBACKUP" of the BBS
// directory, so that one command can take a night back. A generation is one folder per run,
// named by the run's date and time; it is built under a temporary name and renamed only when
// every file in it is complete and flushed, so a folder with a generation's name is always whole.
//
// A file the run is about to replace by rename is kept as a hard link: the rename gives the game
// a new file under the old name, and the link keeps the old one, at no cost. Where a link cannot
// be made (another file system, one without links), the file is copied. A link that still shares
// its file with the game after the run (the run stopped before replacing it) is turned into a
// copy, so that a backup never changes when the game writes its files in place.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/file_identity.h"

namespace kx {

constexpr char kBackupFolderName[] = "KXBACKUP";
constexpr int kDefaultKeptGenerations = 7;

// A game file a run is about to replace by rename.
struct GameFile {
  std::string role;  // a short word without blanks that names the file's part in the game
  std::string path;  // host path
};

// What a file is on the disk, or nothing when it is not there. A file the game writes in place
// gets a new change time (which no program can set back); a file replaced by rename gets a new
// identity.
using FileState = std::optional<FileIdentity>;

// Whether a kept file is still the one that was kept. The change time is left out: a kept link's
// moves when the game's name for the file goes.
bool SameKept(const FileState& kept, const FileState& now);

// What the file at `path` is. A missing file is a state too; any other failure throws DosError.
FileState StateOf(const std::string& path);

struct GenerationEntry {
  std::string role;
  std::string path;    // host path of the game file when the generation was made
  std::string stored;  // name of the kept file in the generation folder; empty when not present
  FileState before;    // the game file before the run
  FileState kept;      // the kept file
};

struct Generation {
  std::string name;    // "YYYYMMDD-HHMMSS", with "-N" added for a second run in one second
  std::string folder;  // host path of the generation folder
  std::vector<GenerationEntry> entries;
  // The game files when the run ended or stopped with an error, one for each entry; nothing
  // when the run was killed before it could say.
  std::optional<std::vector<FileState>> after;
  bool undone = false;  // put back already
};

// The backup folder of the BBS directory `bbs_path` (as the control file holds it).
std::string BackupFolderPath(const std::string& bbs_path);

// Makes a generation of `files` in `backup_folder` (created when missing), named by `now` in
// local time, after settling what a killed run left under a temporary name (see
// ListGenerations). Returns the new generation, whose files and record are on the disk; its
// rename into place may not be yet, which the next settling covers.
// Throws DosError when anything cannot be made or flushed; no game file is touched, and no
// half-made generation is left under a generation's name. A backup folder that is a link or no
// folder, or that another user could change, throws Refusal with what to do. REQUIRES: the caller
// holds the universe lock, so no other run works in the folder.
Generation MakeGeneration(const std::string& backup_folder, const std::vector<GameFile>& files,
                          std::time_t now);

// Removes all but the newest `keep` generations of the folder that holds `newest` (at least
// `newest` stays), and what a killed program left in the generation before it. Done once the
// run has changed its files, so that its own flushes are not kept waiting by the removals.
void PruneGenerations(const Generation& newest, int keep);

// Records the states of the generation's game files at the end of the run, and turns any kept
// link that still shares its file with a game file into a copy.
void RecordRunEnd(Generation& generation);

// Marks the generation as put back.
void RecordUndone(Generation& generation);

// The names of the complete generations in `backup_folder`, oldest first; none when the folder
// does not exist. A generation a stopped run left whole under its temporary name first takes its
// own name, and a half-made one is removed. REQUIRES: the caller holds the universe lock.
std::vector<std::string> ListGenerations(const std::string& backup_folder);

// Reads the generation `name`. Throws DosError when its record cannot be read or is damaged.
Generation ReadGeneration(const std::string& backup_folder, const std::string& name);

// The host path of the kept copy of `entry`.
std::string StoredPath(const Generation& generation, const GenerationEntry& entry);

}  // namespace kx
