// One night as one transaction: the run (or the undo) of a night keeps one journal, in a folder
// of the backup folder "KXBACKUP" of the BBS directory, that names every game file the night may
// replace with a fingerprint of what it held before, keeps each such file (a hard link where the
// file system allows one, a copy elsewhere), records the black hole's pair of files before the
// sector file that holds the new black hole is renamed into place, and ends with what each file
// holds after. Whoever starts next reads that journal and finishes what a kill or a power cut
// cut off, before it changes anything else (RecoverInterruptedNight in undo.h).
//
// A night that changed no game file leaves no generation. A night's folder is made under a
// private name (".night-NAME") and takes its own name (NAME, the run's date and time) just before
// the first change, when the journal and the kept files are on the disk; a run without a backup
// keeps only the black hole's record there, and removes the folder at its end.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/black_hole_file.h"
#include "common/content_hash.h"
#include "common/control_record.h"
#include "common/directory.h"
#include "common/dos_file.h"

namespace kx {

constexpr char kBackupFolderName[] = "KXBACKUP";
constexpr int kDefaultKeptGenerations = 7;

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
std::vector<GameFile> NightFiles(const ControlRecord& control, bool every_role = false);

// The backup folder of the BBS directory `bbs_path` (as the control file holds it).
std::string BackupFolderPath(const std::string& bbs_path);

// The black hole's pair of files: the sector file that holds the new black hole belongs with the
// data file that names it, as the old ones belong together.
struct BlackHolePair {
  Fingerprint old_sectors;
  Fingerprint new_sectors;
  BlackHoleEntry old_entry;
  BlackHoleEntry new_entry;
};

// One game file of a night as its journal holds it.
struct NightEntry {
  std::string role;
  std::string path;                   // host path of the game file
  std::string stored;                 // name of the kept file in the folder; empty when none
  std::optional<Fingerprint> before;  // what it held before the night; nothing: no file
  bool ended = false;                 // the night's end is recorded for this file:
  bool changed = false;               //   whether the night changed it
  std::optional<Fingerprint> after;   //   and what it held after, when changed
};

// What a night's journal says.
struct Night {
  std::string name;    // "YYYYMMDD-HHMMSS", "-N" added for the N-th run in one second
  std::string folder;  // host path of its folder
  bool backup = true;  // false: a run without a backup, which keeps only the black hole's record
  bool earlier_format = false;  // a generation an earlier version made, with no journal
  std::vector<NightEntry> entries;
  std::optional<BlackHolePair> black_hole;
  bool ended = false;
  std::string end;                   // "done", "stopped" or "recovered"
  std::vector<std::string> undo_of;  // an undo from here began: the nights it takes back
  bool undo_ended = false;           // and ended: this night and those after it are undone
  std::string undone_by;             // an undo that took this night back began at that night
  size_t valid_size = 0;             // bytes of the journal up to its last whole line

  bool undone() const { return undo_ended || !undone_by.empty(); }
  bool changed_anything() const;
  const NightEntry* Entry(const std::string& role) const;
};

// The nights of the backup folder that this program made, oldest first, each with its journal
// read; the ones under a private name (a night not yet begun, or one without a backup) too, with
// `with_private`. Folders it did not make are left out. A folder or journal that someone else
// could have written throws Refusal; a journal that cannot be read throws DosError.
std::vector<Night> ReadNights(const std::string& backup_folder, bool with_private = false);

// Appends `lines` (each ending in a line end, without their check) to the journal of `night`,
// cutting off first what a torn write left after its last whole line; flushed when `durable`.
void AppendToJournal(Night& night, const std::vector<std::string>& lines, bool durable);

// The host path of the kept file of `entry`.
std::string StoredPath(const Night& night, const NightEntry& entry);

// "20261224-004512" as "2026-12-24 00:45:12".
std::string NightTime(const std::string& name);

// Records the end of `night` from how its game files stand now: what each one holds, and
// whether the night changed it. A kept file that the night did not change is removed (a link
// would share its file with the game, which goes on writing it in place), and a night that
// changed nothing is removed whole, as is one without a backup. `end` is the end's word.
// Returns whether the night stays as a generation.
bool EndNight(Night& night, const std::string& end);

// Completes the black hole's pair of a night cut off between its two renames, from the record:
// the data file is made to name the black hole that the sector file holds. A record that does
// not fit the sector file throws Refusal.
void CompleteBlackHolePair(const Night& night, const ControlRecord& control);

// Removes all but the newest `keep` generations that this program made (at least one stays);
// anything else in the backup folder stays.
void PruneNights(const std::string& backup_folder, int keep);

// The night of one run.
class NightTransaction {
 public:
  // Opens the night in `backup_folder` (made when missing) for the files a run with `control`
  // replaces: with `keep_backup`, its journal names each file with its fingerprint and the
  // folder keeps each file; without, it is made only when the black hole needs its record.
  // Nothing is flushed yet. Throws DosError when anything cannot be made; throws Refusal for a
  // backup folder that is a link or that others can change.
  // REQUIRES: the universe lock held, and no unfinished night left (RecoverInterruptedNight).
  NightTransaction(const ControlRecord& control, bool keep_backup, std::time_t now);
  NightTransaction(const NightTransaction&) = delete;
  NightTransaction& operator=(const NightTransaction&) = delete;

  // Before the first game file is renamed: the journal and the kept files are flushed, and the
  // folder takes its own name, flushed too. Later calls do nothing.
  void BeforeChange();

  // Before the sector file that holds the new black hole is renamed into place: the pair is on
  // the disk.
  void RecordBlackHole(const BlackHolePair& pair);

  // The run ended, well or with an error (`good`): records how the game files stand and
  // flushes it; a night that changed nothing, or one without a backup, leaves nothing. After a
  // good night, the generations beyond `keep` are pruned. REQUIRES: the game files' directories
  // flushed, so that the end recorded is the one on the disk.
  void Finish(bool good, int keep);

  // The night's folder, or nothing while none is made.
  const Night& night() const { return night_; }

 private:
  void MakeFolder();
  void FillFolder(const Directory& parent, const std::string& name);

  std::string backup_folder_;
  bool keep_backup_;
  std::time_t now_;
  bool created_folder_ = false;  // the backup folder did not exist before this night
  Night night_;
  bool made_ = false;   // the folder exists, under its private name or its own
  bool begun_ = false;  // BeforeChange done
};

}  // namespace kx
