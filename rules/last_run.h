// The record of how the last run of kxkorvex ended, kept as "LASTRUN" in the backup folder
// "KXBACKUP" beside the night's journals: a night that stops before its commit leaves no journal,
// so this is where kxcheck learns that it stopped, how, and that it changed nothing. It also
// keeps the changes of the runs without a backup since the oldest generation, so that an undo
// tells them from the game's play.
//
// One text line per fact, each ending in its check as the journal's lines do:
//
//   kxkorvex last run 1
//   night NAME backup|nobackup           the run: its night's name (or its start, as one)
//   state STATE CHANGED                  how it ended, and what it changed:
//                                        running | finished | error | signal | refused | undone
//                                        | killed (a run killed, as the next undo found it);
//                                        nothing | committed (the next start completes it) | done
//   report HEX                           the stop's report, one line, its bytes in hex
//   killed NAME CHANGED                  a run killed before this one, as this one's start found it
//   nobackup NAME FOLLOWS ROLE BEFORE AFTER
//                                        a file a run without a backup changed, after the
//                                        generation FOLLOWS (- for none)
//
// The record is written whole under a private name, flushed and renamed over the old one, only
// by a run or undo that holds the universe lock; it is private to its owner and trusted as the
// journals are. It is never a reason for a run to stop: one that cannot be written is left as it
// was, and a record that is missing, damaged or untrusted is taken as none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/content_hash.h"
#include "files/file_system.h"
#include "rules/night_journal.h"

namespace kx {

constexpr char kLastRunName[] = "LASTRUN";

// A game file that a run without a backup changed.
struct NoBackupChange {
  std::string night;    // the run's night
  std::string follows;  // the newest generation when it ran; empty when there was none
  std::string role;
  std::optional<Fingerprint> before;
  std::optional<Fingerprint> after;
  bool operator==(const NoBackupChange&) const = default;
};

struct LastRun {
  std::string night;
  bool backup = true;
  std::string state = "running";
  std::string changed = "nothing";
  std::string report;
  std::string killed;          // a run found killed at this one's start; empty when none
  std::string killed_changed;  // "nothing" or "done": what the killed run left, once completed
  std::vector<NoBackupChange> no_backup;
};

// The record in `backup_folder`; nothing when there is none or it cannot be used.
std::optional<LastRun> ReadLastRun(FileSystem& files, const std::string& backup_folder);

// Replaces the record in `backup_folder` by `run`, flushed. With `reserve`, room for a next
// record that many bytes longer is kept on the disk, so that the run's end can be told on a disk
// that fills meanwhile. A failed file operation is not thrown: returns false when the record
// could not be written (the old one then stays as it was, or none).
bool WriteLastRun(FileSystem& files, const std::string& backup_folder, const LastRun& run,
                  size_t reserve = 0);

// Notes in `run` the files that `night`, a night without a backup, changed, after the newest
// generation of `generations`, and forgets the changes that follow a generation no longer kept.
void NoteNoBackupNight(LastRun& run, const Night& night, const std::vector<Night>& generations);

// The runs without a backup that, one after the other, took the file of `role` from `from` to
// `to`, among the changes of `run` that follow one of the generations `after`; nothing when they
// do not (the game, or someone else, changed it too).
std::optional<std::vector<std::string>> NoBackupRunsBetween(
    const std::vector<NoBackupChange>& changes, const std::vector<std::string>& after,
    const std::string& role, const std::optional<Fingerprint>& from,
    const std::optional<Fingerprint>& to);

}  // namespace kx
