// One night as one commit. The steps of a run (or of an undo) work on staged files and leave
// every name on the disk alone; then the commit makes the night real at once: the new content of
// each game file is staged in a folder of the backup folder "KXBACKUP" of the BBS directory and
// flushed there, with a private copy of what each file held before (the backup) and a journal
// that names each file, its state before and after and the lines the night appends to the logs;
// the folder takes its own name, which is the commit; then the staged files are renamed into
// place and the lines appended. Whoever starts next reads the journal and finishes a committed
// night that a kill, a power cut or an error cut off (RecoverInterruptedNight in undo.h); a
// night that was not committed leaves nothing of itself but its folder under a private name
// (".night-NAME"), which the next start removes.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/file_system.h"
#include "files/overlay_file_system.h"
#include "files/staged_file.h"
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

// Records the end of a night cut off by an earlier version (a version 1 journal) from how its
// game files stand now. A kept file that the night did not change is removed, and a night that
// changed nothing is removed whole, as is one without a backup. Returns whether the night stays
// as a generation.
bool EndEarlierNight(FileSystem& files, Night& night, const std::string& end);

// Completes the black hole's pair of a version 1 night cut off between its two renames, from
// its record: the data file is made to name the black hole that the sector file holds. A record
// that does not fit the sector file throws Refusal.
void CompleteBlackHolePair(FileSystem& files, const Night& night, const ControlRecord& control);

// Completes the black hole's step that an earlier version of kxkorvex left cut off, from the
// record it kept beside the data file ("<data file>.kxpending": a mark, the new entry and the
// device and inode of the new sector file), and removes the record. A record that another user
// could have written, or that is not such a record, throws Refusal.
void CompleteEarlierBlackHoleRecord(FileSystem& files, const ControlRecord& control);

// Makes every file of the committed night `night` what its journal says (the staged files
// renamed into place, the lines appended to the logs), ends the night with `end` and flushes it.
// A night without a backup is removed then. Returns whether the night stays as a generation.
// Throws Refusal when a staged file is not what the journal recorded, DosError when a file
// operation fails (the night then stays committed, and the next start tries again).
// With `verify`, each staged file is checked against the journal's fingerprint first (a night
// that a power cut or a copy cut off); a run's own commit has just flushed them.
bool RollForwardNight(FileSystem& files, Night& night, const std::string& end, bool verify = true);

// Puts the file staged as `name` in `folder` into place at `path`: renamed over it, or copied
// over it through a staging file of its own directory where the two lie on different disks.
// The directory's flush goes to `flushes`.
void PutStagedInPlace(FileSystem& files, const Directory& folder, const std::string& name,
                      const std::string& path, DeferredFlushes& flushes);

// Writes what `from` holds (read through `source`) into `folder` as `name`, a file no one else
// can reach until it is renamed into place, with the permissions and group of `status`;
// flushed. A failure names `game_path`. Returns the fingerprint of what it wrote.
Fingerprint StageContent(FileSystem& files, FileSystem& source, const std::string& from,
                         const struct stat& status, const Directory& folder,
                         const std::string& name, const std::string& game_path);

// Throws Refusal unless every game file and log that `night` names is the one `paths` gives
// for its role now: a journal copied with its tree, or kept from another control file, never
// acts on files outside the tree the control file names.
void RequireOwnPaths(FileSystem& files, const Night& night, const NightPaths& paths);

// Removes all but the newest `keep` generations that this program made (at least one stays);
// anything else in the backup folder stays.
void PruneNights(FileSystem& files, const std::string& backup_folder, int keep);

// The commit of one run's night.
class NightCommit {
 public:
  // REQUIRES: the universe lock held, and no unfinished night left (RecoverInterruptedNight).
  NightCommit(FileSystem& files, const NightPaths& paths, bool keep_backup, std::time_t now);
  NightCommit(const NightCommit&) = delete;
  NightCommit& operator=(const NightCommit&) = delete;

  // Makes the changes a run left in `staged` real on the disk, as one commit. Before the commit
  // nothing of the game is changed: a failure (DosError), a game file that another program
  // changed since the run read it (Refusal), or a stop asked for by a signal (StopRequest)
  // removes what the commit staged and throws. After it, a failure throws too, and the next
  // start completes the night. With a backup, the generations beyond `keep` are pruned.
  void Commit(OverlayFileSystem& staged, int keep);

  // Whether the night is committed: from then on it is completed, whatever happens.
  bool committed() const { return committed_; }
  // Whether every file of the committed night is in place, the logs appended too.
  bool completed() const { return completed_; }

 private:
  void Stage(OverlayFileSystem& staged);
  void Discard();

  FileSystem& files_;
  const NightPaths& paths_;
  bool keep_backup_;
  std::time_t now_;
  Night night_;
  // Scratch files the run changed, with their status, written after the commit.
  std::vector<std::pair<std::string, struct stat>> scratch_;
  bool created_backup_folder_ = false;
  bool made_ = false;
  bool committed_ = false;
  bool completed_ = false;
};

}  // namespace kx
