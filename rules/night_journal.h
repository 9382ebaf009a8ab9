// The journal of a night: the record of intent that one run or one undo of kxkorvex keeps in a
// folder of the backup folder "KXBACKUP" of the BBS directory, and that whoever starts next reads
// back. One text line per fact, each ending in a check of its own, so that a line a crash left
// torn is told from a whole one:
//
//   kxkorvex journal 3 NAME backup|nobackup ORDER
//                                             the night, whether it keeps a backup, and its
//                                             place among the nights (1 for the first; journals
//                                             of earlier versions have none)
//   file ROLE STORED BEFORE PATH              a game file, its kept copy's name (- for none), the
//                                             fingerprint of what it held (- for no file), its path
//   after ROLE unchanged|-|PRINT              what the night leaves in it: its new content, staged
//                                             in the folder as "new.ROLE" until it is in place
//   append ROLE SIZE CUT BYTES PATH           a log the night appends to: its size as found, where
//                                             the appended bytes (in hex) begin
//   end done|stopped|recovered                the night's end
//   blackhole OLD NEW OLDENTRY NEWENTRY       (version 1 only) the black hole's pair: the sector
//                                             file's fingerprint before and after, the data
//                                             file's 14 bytes in hex
//   undo begin NAME...                        an undo from this night, of these nights, began
//   undo end | undo abandoned                 and ended, or was rolled back
//   undone by NAME                            a later night an undo from NAME took back
//
// A night is staged in a folder under a private name (".night-NAME"), its journal written as
// "new.JOURNAL" and flushed; the night is committed when the journal takes its own name there
// (and that is flushed): from then on the next start makes every file what the journal says,
// whatever stopped the night. Until then no game file has been touched, and the folder is
// removed. After the commit the folder takes the night's own name where the file system keeps a
// folder's files through a rename; a committed night under its private name is that night all
// the same. Version 2 journals (of an earlier version, which committed by the folder's rename)
// commit a night only in a folder of the night's own name.
//
// Paths are written with every byte outside printable ASCII, blanks and '%' as %XX, and
// relative to the BBS directory (the folder that holds KXBACKUP) where they lie in it, so that a
// copy of the tree acts on its own files. Version 1 journals hold paths as the control file gave
// them.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/content_hash.h"
#include "files/directory.h"
#include "format/black_hole_file.h"
#include "rules/journal_lines.h"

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

// A log a night appends to.
struct NightAppend {
  std::string role;   // "sysop-log" or "user-log"
  std::string path;   // host path
  int64_t size = 0;   // its size when the night was committed
  int64_t cut = 0;    // where the appended bytes begin (before a Ctrl-Z the log ended with)
  std::string bytes;  // what the night appends
};

// What a night's journal says.
struct Night {
  std::string name;    // "YYYYMMDD-HHMMSS", "-N" added for the N-th run in one second
  std::string folder;  // host path of its folder
  bool backup = true;  // false: a run without a backup, which keeps only the black hole's record
  bool earlier_format = false;  // a generation an earlier version made, with no journal
  int version = 3;
  bool committed = true;  // false: a folder under its private name that was never committed
  uint64_t order = 0;     // its place among the nights; 0 for one an earlier version made
  std::vector<NightEntry> entries;
  std::vector<NightAppend> appends;
  std::optional<BlackHolePair> black_hole;  // version 1 only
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

// The nights of the backup folder that this program made, in the order they ran (NightsInOrder),
// each with its journal read, the committed ones under a private name too; those never committed
// (a night not yet begun, under its private name) as well with `with_private`. Folders it did
// not make are left out. A folder or journal that someone else
// could have written throws Refusal; a journal that cannot be read throws DosError.
std::vector<Night> ReadNights(FileSystem& files, const std::string& backup_folder,
                              bool with_private = false);

// Appends `lines` (each ending in a line end, without their check) to the journal of `night`,
// cutting off first what a torn write left after its last whole line; flushed when `durable`.
void AppendToJournal(FileSystem& files, Night& night, const std::vector<std::string>& lines,
                     bool durable);

// The host path of the kept file of `entry`, and of its new content staged by the night.
std::string StoredPath(const Night& night, const NightEntry& entry);
std::string StagedPath(const Night& night, const NightEntry& entry);
constexpr char kStagedPrefix[] = "new.";

// `path` as a journal names it: relative to the BBS directory `bbs` (the folder that holds the
// backup folder) when it lies in it, absolute otherwise; and back.
std::string TreePath(FileSystem& files, const std::string& bbs, const std::string& path);
std::string HostPath(const std::string& bbs, const std::string& tree_path);

// "20261224-004512" as "2026-12-24 00:45:12".
std::string NightTime(const std::string& name);

// The journal's file name in a night's folder, and the prefix of a folder whose night has not
// begun to change anything (or keeps no backup).
constexpr char kJournalName[] = "JOURNAL";
constexpr char kStagedJournalName[] = "new.JOURNAL";  // the journal until the night is committed
constexpr char kJournalHeader[] = "kxkorvex journal 3";
constexpr char kSecondJournalHeader[] = "kxkorvex journal 2";
constexpr char kEarlierJournalHeader[] = "kxkorvex journal 1";
constexpr char kPrivatePrefix[] = ".night-";

// The backup folder of the BBS directory `bbs_path` (as the control file holds it).
std::string BackupFolderPath(FileSystem& files, const std::string& bbs_path);

// The backup folder, made when `create` (flushed into its parent then); nothing when it is not
// there. One that is a link or no folder, or that another user could change, throws Refusal.
std::optional<Directory> OpenBackupFolder(FileSystem& files, const std::string& backup_folder,
                                          bool create);

// Why the backup folder `path` is refused: another user could change it, or (`owner_ok` false)
// it belongs to another user; with what to do.
std::string UntrustedBackupFolderText(FileSystem& files, const std::string& path, bool owner_ok);

// Throws the Refusal for a record at `path` that another user could have written.
[[noreturn]] void RefuseUntrusted(const std::string& path);
// Throws that Refusal unless `file`, a record kept in (a folder of) `backup_folder`, is this
// user's or the backup folder's owner's, writable by no one else and of one name only.
void RequireTrustedRecord(DosFile& file, const Directory& backup_folder);
// What `file` holds, read to its end; the file is closed then.
std::string ReadWholeRecord(DosFile& file);
// Names of nights: "YYYYMMDD-HHMMSS", or "YYYYMMDD-HHMMSS-N" for the N-th night of a second;
// ordered by time, then by N as a number of any length.
bool IsNightName(const std::string& name);
// The night a folder of the backup folder holds by its name: the name itself for "NAME", NAME
// for ".night-NAME" (its prefix in any case, as a restore may write it); empty for any other.
std::string NightOfFolderName(const std::string& folder_name);
bool NightBefore(const std::string& a, const std::string& b);
// The name for a night at `now` (the clock's date and time), one that no name in `taken` has:
// a second taken already gets "-N" after the highest N there. A clock set back names a night by
// its own time, so names alone do not give the order of the nights; their journals' order does.
std::string NextNightName(const std::vector<std::string>& taken, std::time_t now);
// The name for a night at `now` in the backup folder `folder`: one that no night there has,
// under its own name or its private one, and no other name there.
std::string NextNightNameIn(const Directory& folder, std::time_t now);
// Whether night `a` ran before night `b`: by their order; nights of an earlier version, which
// have none, ran before every night that has one, and among themselves by name.
bool NightsInOrder(const Night& a, const Night& b);
// The order a new night takes after `nights`: one above the highest there.
uint64_t NextNightOrder(const std::vector<Night>& nights);
// Whether the night's name comes from a clock later than `now`: the clock ran ahead when it
// ran, or is set back now.
bool NamedAfter(const std::string& name, std::time_t now);

}  // namespace kx
