// The journal of a night: the record of intent that one run or one undo of kxkorvex keeps in a
// folder of the backup folder "KXBACKUP" of the BBS directory, and that whoever starts next reads
// back. One text line per fact, each ending in a check of its own, so that a line a crash left
// torn is told from a whole one:
//
//   kxkorvex journal 1 NAME backup|nobackup   the night, and whether it keeps a backup
//   file ROLE STORED BEFORE PATH              a game file, its kept copy's name (- for none), the
//                                             fingerprint of what it held (- for no file), its path
//   blackhole OLD NEW OLDENTRY NEWENTRY       the black hole's pair: the sector file's fingerprint
//                                             before and after, the data file's 14 bytes in hex
//   after ROLE unchanged|-|PRINT              the night's end for one file
//   end done|stopped|recovered                the night's end
//   undo begin NAME...                        an undo from this night, of these nights, began
//   undo end | undo abandoned                 and ended, or was rolled back
//   undone by NAME                            a later night an undo from NAME took back
//
// Paths are written with every byte outside printable ASCII, blanks and '%' as %XX.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/black_hole_file.h"
#include "common/content_hash.h"
#include "common/directory.h"

namespace kx {

constexpr char kBackupFolderName[] = "KXBACKUP";
constexpr int kDefaultKeptGenerations = 7;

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
std::vector<Night> ReadNights(FileSystem& files, const std::string& backup_folder,
                              bool with_private = false);

// Appends `lines` (each ending in a line end, without their check) to the journal of `night`,
// cutting off first what a torn write left after its last whole line; flushed when `durable`.
void AppendToJournal(FileSystem& files, Night& night, const std::vector<std::string>& lines,
                     bool durable);

// The host path of the kept file of `entry`.
std::string StoredPath(const Night& night, const NightEntry& entry);

// "20261224-004512" as "2026-12-24 00:45:12".
std::string NightTime(const std::string& name);

// The journal's file name in a night's folder, and the prefix of a folder whose night has not
// begun to change anything (or keeps no backup).
constexpr char kJournalName[] = "JOURNAL";
constexpr char kJournalHeader[] = "kxkorvex journal 1";
constexpr char kPrivatePrefix[] = ".night-";

// The backup folder of the BBS directory `bbs_path` (as the control file holds it).
std::string BackupFolderPath(FileSystem& files, const std::string& bbs_path);

// The backup folder, made when `create` (flushed into its parent then); nothing when it is not
// there. One that is a link or no folder, or that another user could change, throws Refusal.
std::optional<Directory> OpenBackupFolder(FileSystem& files, const std::string& backup_folder,
                                          bool create);

// Throws the Refusal for a record at `path` that another user could have written.
[[noreturn]] void RefuseUntrusted(const std::string& path);

// `text` as a journal line: its check and the line end added.
std::string JournalLine(const std::string& text);
// Parts of the journal's lines.
std::string EscapePath(const std::string& path);
std::string PrintText(const std::optional<Fingerprint>& print);
std::string EntryText(const BlackHoleEntry& entry);

// Names of nights: "YYYYMMDD-HHMMSS", or "YYYYMMDD-HHMMSS-N" for the N-th night of a second;
// ordered by time, then by N as a number of any length.
bool IsNightName(const std::string& name);
bool NightBefore(const std::string& a, const std::string& b);
// The name for a night at `now`, sorting after every name in `taken`.
std::string NextNightName(std::vector<std::string> taken, std::time_t now);

}  // namespace kx
