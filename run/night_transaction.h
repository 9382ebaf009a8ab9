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

#include "common/control_record.h"
#include "common/file_system.h"
#include "common/night_journal.h"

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

// Records the end of `night` from how its game files stand now: what each one holds, and
// whether the night changed it. A kept file that the night did not change is removed (a link
// would share its file with the game, which goes on writing it in place), and a night that
// changed nothing is removed whole, as is one without a backup. `end` is the end's word.
// Returns whether the night stays as a generation.
bool EndNight(FileSystem& files, Night& night, const std::string& end);

// Completes the black hole's pair of a night cut off between its two renames, from the record:
// the data file is made to name the black hole that the sector file holds. A record that does
// not fit the sector file throws Refusal.
void CompleteBlackHolePair(FileSystem& files, const Night& night, const ControlRecord& control);

// Completes the black hole's step that an earlier version of kxkorvex left cut off, from the
// record it kept beside the data file ("<data file>.kxpending": a mark, the new entry and the
// device and inode of the new sector file), and removes the record. A record that another user
// could have written, or that is not such a record, throws Refusal.
void CompleteEarlierBlackHoleRecord(FileSystem& files, const ControlRecord& control);

// Removes all but the newest `keep` generations that this program made (at least one stays);
// anything else in the backup folder stays.
void PruneNights(FileSystem& files, const std::string& backup_folder, int keep);

// The night of one run.
class NightTransaction {
 public:
  // Opens the night in `backup_folder` (made when missing) for the files a run with `control`
  // replaces: with `keep_backup`, its journal names each file with its fingerprint and the
  // folder keeps each file; without, it is made only when the black hole needs its record.
  // Nothing is flushed yet. Throws DosError when anything cannot be made; throws Refusal for a
  // backup folder that is a link or that others can change.
  // REQUIRES: the universe lock held, and no unfinished night left (RecoverInterruptedNight).
  NightTransaction(FileSystem& files, const ControlRecord& control, bool keep_backup,
                   std::time_t now);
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

  FileSystem& files_;
  std::string backup_folder_;
  bool keep_backup_;
  std::time_t now_;
  bool created_folder_ = false;  // the backup folder did not exist before this night
  Night night_;
  bool made_ = false;   // the folder exists, under its private name or its own
  bool begun_ = false;  // BeforeChange done
};

}  // namespace kx
