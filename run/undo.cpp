#include "run/undo.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "console/cp437_output.h"
#include "console/stop_request.h"
#include "files/directory.h"
#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/dos_path.h"
#include "files/file_copy.h"
#include "files/file_system.h"
#include "files/game_paths.h"
#include "files/staged_file.h"
#include "files/text_file.h"
#include "rules/last_run.h"
#include "run/earlier_night.h"

namespace kx {
namespace {

constexpr int kRefused = 1;
// The files an undo puts back, staged in the folder of the night it starts from until its
// commit puts them in place; and the game files as an earlier version's undo kept them.
constexpr char kUndoStagedPrefix[] = "undo-new.";
constexpr char kEarlierUndoPrefix[] = "undo.";

// What an undo does to one game file.
struct PutBackStep {
  std::string role;
  std::string path;
  const Night* source = nullptr;        // the night whose kept file is put back
  const NightEntry* entry = nullptr;    //   and its entry: the file before that night
  std::optional<Fingerprint> expected;  // what the newest night left
  std::optional<FileAsRead> now;        // the file as the plan found it
  std::string StagedName() const { return kUndoStagedPrefix + role; }
};

// The nights from `first` on that are not undone, oldest first.
std::vector<Night*> NightsFrom(std::vector<Night>& nights, const std::string& first) {
  std::vector<Night*> range;
  bool in = false;
  for (Night& night : nights) {
    if (night.name == first) in = true;
    if (in && !night.undone() && !night.earlier_format && night.backup) range.push_back(&night);
  }
  return range;
}

// One step per game file that the nights of `range` changed: back to what it held before the
// first of them changed it.
std::vector<PutBackStep> PlanPutBack(const std::vector<Night*>& range) {
  std::vector<PutBackStep> steps;
  std::map<std::string, size_t> by_role;
  for (const Night* night : range) {
    for (const NightEntry& entry : night->entries) {
      if (!entry.changed) continue;
      const auto found = by_role.find(entry.role);
      if (found == by_role.end()) {
        by_role[entry.role] = steps.size();
        steps.push_back({entry.role, entry.path, night, &entry, entry.after, std::nullopt});
      } else {
        steps[found->second].expected = entry.after;
      }
    }
  }
  return steps;
}

// Replaces the game file at `path` by the file `source` (nothing: no file), unless the file is
// no longer `expected` (when given); the directory's flush goes to `flushes`.
void ReplaceWith(FileSystem& files, const std::string& path,
                 const std::optional<std::string>& source,
                 const std::optional<FileAsRead>* expected, DeferredFlushes& flushes) {
  if (!source) {
    RemoveFileIfExists(files, path);
    flushes.Note(DirectoryOf(path));
    return;
  }
  DosFile kept = DosFile::OpenRead(files, *source);
  StagedFile staged(files, path);
  if (expected != nullptr) staged.ExpectTarget(*expected);
  CopyContent(kept, staged);
  kept.Close();
  staged.SetDurability(Durability::kDurable, &flushes);
  staged.Commit();
}

std::optional<std::string> SourceOf(const PutBackStep& step) {
  if (!step.entry->before) return std::nullopt;
  return StoredPath(*step.source, *step.entry);
}

std::vector<std::string> NamesOf(const std::vector<Night*>& range) {
  std::vector<std::string> names;
  for (const Night* night : range) names.push_back(night->name);
  return names;
}

// Marks every night of `range` as taken back, the first last, and drops what the undo staged
// and did not use.
void EndUndo(FileSystem& files, const std::vector<Night*>& range,
             const std::vector<PutBackStep>& steps) {
  Night& first = *range.front();
  for (size_t i = 1; i < range.size(); ++i) {
    AppendToJournal(files, *range[i], {"undone by " + first.name}, true);
  }
  AppendToJournal(files, first, {"undo end"}, true);
  std::optional<Directory> folder = Directory::Open(files, first.folder);
  if (!folder) return;
  for (const PutBackStep& step : steps) folder->RemoveFile(step.StagedName());
  folder->Sync();
}

// Removes what an undo that never began, or an earlier version's undo, left in `night`'s folder.
void RemoveUndoLeftovers(FileSystem& files, const Night& night) {
  std::optional<Directory> folder = Directory::Open(files, night.folder);
  if (!folder) return;
  for (const std::string& name : folder->Names()) {
    if (name.starts_with(kUndoStagedPrefix) || name.starts_with(kEarlierUndoPrefix)) {
      folder->RemoveFile(name);
    }
  }
}

void LogUndo(FileSystem& files, const ControlRecord& control, const std::string& line) {
  TextLog log = TextLog::OpenAppend(files, SysopLogPath(files, control));
  log.WriteLine(line);
  log.Close();
}

// Stops the undo at `point` when a signal asked for a stop, with its line on the terminal and in
// the sysop log saying what the game files hold (`state`). An undo stops only where its files
// are consistent: before it puts any file back, and once all are back.
void StopUndoIfAsked(FileSystem& files, const ControlRecord& control, const std::string& point,
                     const std::string& state) {
  const int signal_number = StopRequested();
  if (signal_number == 0) return;
  const std::string text = "stopped by " + SignalName(signal_number) + " " + point + ": " + state;
  try {
    LogUndo(files, control, "Korvex Undo " + text);
  } catch (const DosError&) {
    // The stop is what is reported; a log that cannot take its line is passed over.
  }
  throw StopRequest{signal_number, point, "kxkorvex: " + text};
}

// Puts every step back as one commit: each file to put back is staged in the folder of the
// first night and flushed, and the game files are checked to be as the plan found them; then
// the record that the undo began (the commit) is on the disk before the first file is put in
// place. A failure or a refusal before the commit removes what was staged and changes nothing.
void PutBackAll(FileSystem& files, std::vector<Night*>& range, std::vector<PutBackStep>& steps) {
  Night& first = *range.front();
  std::optional<Directory> folder = Directory::Open(files, first.folder);
  if (!folder) ThrowFileError(ENOENT, FileOp::kOpen, first.folder);
  try {
    for (PutBackStep& step : steps) {
      folder->RemoveFile(step.StagedName());
      if (!step.entry->before) continue;
      struct stat status;
      if (files.Stat(step.path, status) != 0) {
        status = {};
        status.st_mode = S_IFREG | (0666 & ~files.CreationMask());
        status.st_gid = ::getegid();
      }
      const Fingerprint staged = StageContent(files, files, StoredPath(*step.source, *step.entry),
                                              status, *folder, step.StagedName(), step.path);
      if (staged != *step.entry->before) {
        throw Refusal("The backup of " + PrintableName(step.path) + " in " +
                      PrintableName(step.source->folder) + " is damaged; nothing was put back.");
      }
    }
    folder->Sync();
    for (const PutBackStep& step : steps) {
      if (!StillAsRead(files, step.path, step.now)) {
        throw Refusal(PrintableName(step.path) +
                      " was changed by another program while kxkorvex put the backup back; "
                      "nothing was put back. Run the undo again when the game is not writing "
                      "its files.");
      }
    }
  } catch (...) {
    for (const PutBackStep& step : steps) {
      try {
        folder->RemoveFile(step.StagedName());
      } catch (const DosError&) {
      }
    }
    throw;
  }
  std::string line = "undo begin";
  for (const std::string& name : NamesOf(range)) line += " " + name;
  AppendToJournal(files, first, {line}, true);
  DeferredFlushes flushes(files);
  for (const PutBackStep& step : steps) {
    if (step.entry->before) {
      PutStagedInPlace(files, *folder, step.StagedName(), step.path, flushes);
    } else {
      RemoveFileIfExists(files, step.path);
      flushes.Note(DirectoryOf(step.path));
    }
  }
  flushes.FlushAll();
  EndUndo(files, range, steps);
}

// Finishes an undo that began at `first` and was cut off after its commit: every file it takes
// back gets what it held before those nights, from what the undo staged or else from the kept
// file (an earlier version's undo staged nothing).
std::string CompleteUndo(FileSystem& files, const ControlRecord& control,
                         std::vector<Night>& nights, Night& first) {
  std::vector<Night*> range;
  for (const std::string& name : first.undo_of) {
    for (Night& night : nights) {
      if (night.name == name) range.push_back(&night);
    }
  }
  std::vector<PutBackStep> steps = PlanPutBack(range);
  std::optional<Directory> folder = Directory::Open(files, first.folder);
  if (!folder) ThrowFileError(ENOENT, FileOp::kOpen, first.folder);
  DeferredFlushes flushes(files);
  for (PutBackStep& step : steps) {
    struct stat st;
    const bool staged =
        files.StatAt(folder->fd(), step.StagedName(), st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && step.entry->before &&
        FingerprintOfFile(files, folder->PathOf(step.StagedName())) == step.entry->before;
    if (staged) {
      PutStagedInPlace(files, *folder, step.StagedName(), step.path, flushes);
    } else if (FingerprintOfFile(files, step.path) != step.entry->before) {
      ReplaceWith(files, step.path, SourceOf(step), nullptr, flushes);
    }
  }
  flushes.FlushAll();
  EndUndo(files, range, steps);
  for (Night* night : range) RemoveUndoLeftovers(files, *night);
  const std::string line =
      "Korvex Undo : put back the backup of " + NightTime(first.name) + " (completed after a stop)";
  LogUndo(files, control, line);
  return "Completed the undo of the run of " + NightTime(first.name) + ", which was cut off.";
}

// The names of the nights of `nights` from `from` on, up to `until` (not itself) when given.
std::vector<std::string> NamesFrom(const std::vector<Night>& nights, const Night* from,
                                   const Night* until = nullptr) {
  std::vector<std::string> names;
  bool in = false;
  for (const Night& night : nights) {
    if (&night == until) break;
    in = in || &night == from;
    if (in) names.push_back(night.name);
  }
  return names;
}

// Why the file of `role` went from `from` to `to` after the nights `after`: the runs without a
// backup that made that change, or else the game's play.
std::string WhyChanged(const std::vector<NoBackupChange>& changes,
                       const std::vector<std::string>& after, const std::string& role,
                       const std::optional<Fingerprint>& from,
                       const std::optional<Fingerprint>& to) {
  const std::optional<std::vector<std::string>> runs =
      NoBackupRunsBetween(changes, after, role, from, to);
  if (!runs) return "the game has been played since.";
  std::string text;
  for (const std::string& name : *runs) {
    text += (text.empty() ? "" : name == runs->back() ? " and " : ", ") + NightTime(name);
  }
  return (runs->size() == 1 ? "the run of " : "the runs of ") + text +
         " changed it without a backup (--no-backup).";
}

}  // namespace

std::vector<std::string> RecoverInterruptedNight(FileSystem& files, const ControlRecord& control,
                                                 const NightPaths& paths, bool* completed_undo) {
  if (completed_undo != nullptr) *completed_undo = false;
  // Staging files a killed run or undo left: no other one can be writing them while this one
  // holds the lock.
  for (const GameFile& file : paths.game) StagedFile::RemoveLeftoversOf(files, file.path);
  for (const std::string& copy : {paths.scratch[0], paths.scratch[1], ErrorFilePath(files)}) {
    StagedFile::RemoveLeftoversOf(files, copy, LinkRule::kReplaceLink);
  }
  // A black-hole step that an earlier version left cut off, with its own record.
  CompleteEarlierBlackHoleRecord(files, control);
  std::vector<std::string> said;
  std::vector<Night> nights = ReadNights(files, paths.backup_folder, true);
  for (Night& night : nights) {
    if (night.earlier_format) continue;
    if (!night.committed) {
      // A night that was never committed changed nothing, and its folder goes below; an earlier
      // version's night under a private name may hold a black hole's record to finish.
      if (night.version == 1) CompleteBlackHolePair(files, night, control);
      continue;
    }
    if (night.ended) continue;
    if (night.version == 1) {
      CompleteBlackHolePair(files, night, control);
      if (EndEarlierNight(files, night, "recovered")) {
        said.push_back("The run of " + NightTime(night.name) +
                       " was cut off; its changes are kept, and --undo can take them back.");
      }
      continue;
    }
    RequireOwnPaths(files, night, paths);
    const bool stays = RollForwardNight(files, night, "recovered");
    said.push_back("The run of " + NightTime(night.name) +
                   " was cut off after it was committed; its changes are completed now" +
                   (stays ? ", and --undo can take them back." : "."));
  }
  // A night that was never committed, its journal written or not (killed before it was). A
  // folder under the private name of a committed night stays: it is that night, or a copy of it.
  std::set<std::string> committed;
  for (const Night& night : nights) {
    if (night.committed) committed.insert(night.name);
  }
  if (std::optional<Directory> folder = OpenBackupFolder(files, paths.backup_folder, false)) {
    for (const std::string& name : folder->Names()) {
      const std::string night_name = NightOfFolderName(name);
      if (!night_name.empty() && night_name != name && committed.count(night_name) == 0) {
        folder->RemoveFolder(name);
      }
    }
  }
  for (Night& night : nights) {
    if (!night.committed || night.earlier_format) continue;
    if (!night.undo_of.empty() && !night.undo_ended) {
      RequireOwnPaths(files, night, paths);
      said.push_back(CompleteUndo(files, control, nights, night));
      if (completed_undo != nullptr) *completed_undo = true;
    } else {
      RemoveUndoLeftovers(files, night);
    }
  }
  return said;
}

int UndoNights(FileSystem& files, const ControlRecord& control, const NightPaths& paths,
               const std::string& control_name, const UndoRequest& request, std::FILE* out,
               std::FILE* err) {
  const std::string folder = BackupFolderPath(files, control.BbsPath);
  std::vector<Night> nights = ReadNights(files, folder);
  const Night* target = nullptr;
  if (request.to) {
    for (const Night& night : nights) {
      if (night.name == *request.to) target = &night;
    }
    if (target == nullptr) {
      WriteCp437Line(err, "There is no backup " + *request.to + " in " + folder +
                              ". Run kxkorvex --list-backups " + control_name +
                              " to see the ones there are.");
      return kRefused;
    }
    if (target->earlier_format) {
      WriteCp437Line(err,
                     "The backup " + target->name +
                         " was made by an earlier version of kxkorvex, which kept no journal; this "
                         "version cannot put it back. Nothing was put back.");
      return kRefused;
    }
    if (target->undone()) {
      WriteCp437Line(err, "The backup of the run of " + NightTime(target->name) +
                              " has been put back already; a backup is put back only once.");
      return kRefused;
    }
  } else {
    for (const Night& night : nights) {
      if (!night.undone() && !night.earlier_format && night.backup) target = &night;
    }
    if (target == nullptr) {
      WriteCp437Line(err,
                     nights.empty()
                         ? "There is no backup to put back: " + folder + " holds no generation."
                         : "Every backup in " + folder +
                               " has been put back already; a backup is put back only "
                               "once.");
      return kRefused;
    }
  }
  const std::string when = NightTime(target->name);
  const std::string sysop_log = SysopLogPath(files, control);
  if (!CanOpenReadWrite(files, sysop_log)) {
    WriteCp437Line(
        err, "Cannot open the sysop log " + sysop_log + " for appending; nothing was put back.");
    return kRefused;
  }

  std::vector<Night*> range = NightsFrom(nights, target->name);
  std::vector<PutBackStep> steps = PlanPutBack(range);
  std::vector<std::string> lost;
  for (const Night* night : range) {
    try {
      RequireOwnPaths(files, *night, paths);
    } catch (const Refusal& refusal) {
      WriteCp437Line(err, refusal.what());
      return kRefused;
    }
  }
  // The game played between two of the nights taken back: what a night found must be what the
  // night before it left, or putting back the first would throw that play away.
  // Changes that runs without a backup made stand apart from the game's: they are told as
  // theirs.
  const std::optional<LastRun> last = ReadLastRun(files, paths.backup_folder);
  const std::vector<NoBackupChange> no_backup =
      last ? last->no_backup : std::vector<NoBackupChange>{};
  std::map<std::string, std::pair<const Night*, std::optional<Fingerprint>>> left;
  for (const Night* night : range) {
    for (const NightEntry& entry : night->entries) {
      if (!entry.changed) continue;
      const auto earlier = left.find(entry.role);
      if (earlier != left.end() && earlier->second.second != entry.before) {
        lost.push_back(entry.path + " was changed between the run of " +
                       NightTime(earlier->second.first->name) + " and the run of " +
                       NightTime(night->name) + ": " +
                       WhyChanged(no_backup, NamesFrom(nights, earlier->second.first, night),
                                  entry.role, earlier->second.second, entry.before));
      }
      left[entry.role] = {night, entry.after};
    }
  }
  for (PutBackStep& step : steps) {
    if (step.entry->before &&
        FingerprintOfFile(files, StoredPath(*step.source, *step.entry)) != step.entry->before) {
      WriteCp437Line(err, "The backup of " + step.path + " in " + step.source->folder +
                              " is damaged; nothing was put back.");
      return kRefused;
    }
    step.now = FileAsItIs(files, step.path);
    const std::optional<Fingerprint> now =
        step.now ? std::optional<Fingerprint>(step.now->content) : std::nullopt;
    if (now != step.expected) {
      lost.push_back(
          step.path + " has changed since the run of " + NightTime(range.back()->name) + ": " +
          WhyChanged(no_backup, NamesFrom(nights, range.back()), step.role, step.expected, now));
    }
  }
  steps.erase(std::remove_if(steps.begin(), steps.end(),
                             [](const PutBackStep& step) {
                               const std::optional<Fingerprint> now =
                                   step.now ? std::optional<Fingerprint>(step.now->content)
                                            : std::nullopt;
                               return now == step.entry->before;
                             }),
              steps.end());

  if (range.size() > 1) {
    std::string later;
    for (size_t i = 1; i < range.size(); ++i) later += " " + NightTime(range[i]->name) + ";";
    later.pop_back();
    WriteCp437Line(out, "Putting back the files as they were before the run of " + when +
                            " takes back every later run too:" + later + ".");
  }
  if (!lost.empty()) {
    std::FILE* stream = request.force ? out : err;
    for (const std::string& what : lost) WriteCp437Line(stream, what);
    if (!request.force) {
      WriteCp437Line(
          err, "Putting the backup back would throw those changes away; nothing was put back.");
      WriteCp437Line(err, "To put it back all the same, run: kxkorvex --undo --force " +
                              (request.to ? "--generation " + *request.to + " " : std::string()) +
                              control_name);
      return kRefused;
    }
    WriteCp437Line(out, "Putting the backup back all the same: those changes are lost.");
  }

  StopUndoIfAsked(files, control, "before the undo put back any file", "nothing was changed.");
  PutBackAll(files, range, steps);
  LogUndo(files, control,
          "Korvex Undo : put back the backup of " + when +
              (request.force && !lost.empty() ? " (forced)" : ""));
  WriteCp437Line(out, "Put back the backup of the run of " + when + ".");
  LastRun undone;
  undone.night = target->name;
  undone.state = "undone";
  undone.changed = "done";
  undone.no_backup = no_backup;
  WriteLastRun(files, paths.backup_folder, undone);
  StopUndoIfAsked(files, control, "after the undo had finished",
                  "the game files hold the backup of the run of " + when + ".");
  return 0;
}

}  // namespace kx
