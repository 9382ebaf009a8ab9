// One night as one commit. The steps of a run (or of an undo) work on staged files and leave
// every name on the disk alone; then the commit makes the night real at once: the new content of
// each game file is staged in a folder of the backup folder "KXBACKUP" of the BBS directory and
// flushed there, with a private copy of what each file held before (the backup) and a journal
// that names each file, its state before and after and the lines the night appends to the logs,
// written under a staging name; the journal takes its own name, which is the commit; the folder
// then takes the night's name where the file system keeps a folder's files through a rename;
// then the staged files are renamed into place and the lines appended. Whoever starts next reads
// the journal and finishes a committed night that a kill, a power cut or an error cut off
// (RecoverInterruptedNight in undo.h); a night that was not committed leaves nothing of itself
// but its folder under a private name (".night-NAME"), which the next start removes.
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
#include "run/night_paths.h"

namespace kx {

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
  // The night as its journal tells it, once staged: its name, its files before and after.
  const Night& night() const { return night_; }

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
