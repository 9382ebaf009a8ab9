/*
 * Keeps a record in the backup folder of how the last run ended, along with the file changes of
 * runs that made no backup. WriteLastRun seals the record line by line, writes it under a second
 * name and renames it into place; ReadLastRun parses it back and gives nothing if any part fails.
 * NoteNoBackupNight changes only the LastRun in memory, so a write must follow for its changes to
 * last. NoBackupRunsBetween walks that list, oldest change first, to tell whether such runs alone
 * lead from one fingerprint of a file to another.
 */
#include "rules/last_run.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "files/directory.h"
#include "files/dos_error.h"

namespace kx {
namespace {

// Compared as a whole when read: a record that starts with any other text counts as no record.
constexpr char kHeader[] = "kxkorvex last run 1";
// The name it is written under until it is whole.
constexpr char kWritingName[] = "LASTRUN.new";
// Changes of runs without a backup kept at most, the oldest forgotten first: a year of nights.
constexpr size_t kMostNoBackupChanges = 1500;

// RecordText writes the state without this test, so a new state must be added here too, or the
// whole record is refused when read back.
bool KnownState(const std::string& state) {
  return state == "running" || state == "finished" || state == "error" || state == "signal" ||
         state == "refused" || state == "undone" || state == "killed";
}

bool KnownChange(const std::string& changed) {
  return changed == "nothing" || changed == "committed" || changed == "done";
}

// Both "-" and a malformed print return nothing; `ok` tells them apart. It is only ever cleared,
// so several calls can share one flag.
std::optional<Fingerprint> PrintOfText(const std::string& text, bool& ok) {
  if (text == "-") return std::nullopt;
  std::optional<Fingerprint> print = Fingerprint::FromText(text);
  ok = ok && print.has_value();
  return print;
}

// The record's lines, or nothing when one of them is not one the record holds.
std::optional<LastRun> ParseLastRun(const std::string& text) {
  LastRun run;
  bool header = false, night = false, state = false;
  size_t at = 0;
  // Only text closed by a line end is taken as a line. `at` stops just past the last one, so a
  // torn tail leaves it short of the text's size and the test after the loop refuses the record.
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::optional<std::string> content = CheckedLineText(text.substr(at, end - at));
    if (!content) return std::nullopt;
    if (!header) {
      if (*content != kHeader) return std::nullopt;
      header = true;
      continue;
    }
    std::istringstream in(*content);
    std::string word;
    in >> word;
    if (word == "night") {
      std::string kind;
      in >> run.night >> kind;
      // A line cut short leaves `kind` empty, which is refused here as well.
      if (!IsNightName(run.night) || (kind != "backup" && kind != "nobackup")) return std::nullopt;
      run.backup = kind == "backup";
      night = true;
    } else if (word == "state") {
      in >> run.state >> run.changed;
      if (!KnownState(run.state) || !KnownChange(run.changed)) return std::nullopt;
      state = true;
    } else if (word == "report") {
      std::string hex;
      in >> hex;
      const std::optional<std::string> bytes = BytesOfHex(hex);
      if (!bytes) return std::nullopt;
      run.report = *bytes;
    } else if (word == "killed") {
      in >> run.killed >> run.killed_changed;
      if (!IsNightName(run.killed) || !KnownChange(run.killed_changed)) return std::nullopt;
    } else if (word == "nobackup") {
      NoBackupChange change;
      std::string before, after;
      in >> change.night >> change.follows >> change.role >> before >> after;
      // The words are read in order, so a filled `after` shows that none before it is missing.
      bool ok = IsNightName(change.night) && !change.role.empty() && !after.empty();
      // "-" holds the place of an empty name, which would otherwise shift the words after it.
      if (change.follows == "-") change.follows.clear();
      ok = ok && (change.follows.empty() || IsNightName(change.follows));
      change.before = PrintOfText(before, ok);
      change.after = PrintOfText(after, ok);
      if (!ok) return std::nullopt;
      run.no_backup.push_back(std::move(change));
    } else {
      return std::nullopt;
    }
  }
  // The header needs no test of its own: `night` can be set only once it was seen.
  if (at != text.size() || !night || !state) return std::nullopt;
  return run;
}

// The header must come first, and the changes keep their list order, on which NoBackupRunsBetween
// relies. The report goes out as hex because blanks or line ends in it would break the line; a
// role is written as it is and so must be a single word without blanks.
std::string RecordText(const LastRun& run) {
  std::vector<std::string> lines = {
      kHeader,
      "night " + run.night + (run.backup ? " backup" : " nobackup"),
      "state " + run.state + " " + run.changed,
  };
  if (!run.report.empty()) lines.push_back("report " + HexText(run.report));
  if (!run.killed.empty()) lines.push_back("killed " + run.killed + " " + run.killed_changed);
  for (const NoBackupChange& change : run.no_backup) {
    lines.push_back("nobackup " + change.night + " " +
                    (change.follows.empty() ? "-" : change.follows) + " " + change.role + " " +
                    PrintText(change.before) + " " + PrintText(change.after));
  }
  std::string text;
  for (const std::string& line : lines) text += JournalLine(line);
  return text;
}

}  // namespace

// A missing folder, a missing file, a damaged line and a failed read all give the same answer, so
// a caller cannot tell them apart.
std::optional<LastRun> ReadLastRun(FileSystem& files, const std::string& backup_folder) {
  try {
    const std::optional<Directory> folder = OpenBackupFolder(files, backup_folder, false);
    if (!folder) return std::nullopt;
    std::optional<DosFile> file = folder->OpenFile(kLastRunName, false);
    if (!file) return std::nullopt;
    // Comes before any byte is read; what it throws ends as no record.
    RequireTrustedRecord(*file, *folder);
    return ParseLastRun(ReadWholeRecord(*file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool WriteLastRun(FileSystem& files, const std::string& backup_folder, const LastRun& run,
                  size_t reserve) {
  try {
    const std::optional<Directory> folder = OpenBackupFolder(files, backup_folder, false);
    if (!folder) return false;
    const std::string text = RecordText(run);
    // The room an earlier write kept, which a full disk cannot take away, else a new file.
    std::optional<DosFile> file;
    // A leftover that cannot be opened or does not pass the check does not fail the write: it is
    // dropped, then removed and made anew below.
    try {
      file = folder->OpenFile(kWritingName, true);
      if (file) RequireTrustedRecord(*file, *folder);
    } catch (const std::exception&) {
      file.reset();
    }
    if (!file) {
      folder->RemoveFile(kWritingName);
      file = folder->CreateFile(kWritingName);
    }
    file->Seek(0);
    file->Write(text.data(), text.size());
    // The reused file is usually longer than the new text. With 500 bytes kept and a record of
    // 320, the 180 zeros left over would make ParseLastRun refuse the record.
    file->Truncate(static_cast<int64_t>(text.size()));
    // The content must reach the disk before the rename, or a crash could leave the record's name
    // on an incomplete file. Until the rename the earlier record stays whole; the folder's sync
    // then makes the new name last.
    file->Sync();
    file->Close();
    folder->Rename(kWritingName, kLastRunName);
    folder->Sync();
    if (reserve > 0) {
      // Blocks taken now for the next record, so that a run stopped by a full disk can still
      // tell how it ended.
      DosFile room = folder->CreateFile(kWritingName);
      // Leaves space for a next record up to `reserve` bytes longer than this one.
      const std::string zeros(text.size() + reserve, '\0');
      room.Write(zeros.data(), zeros.size());
      room.Close();
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// `generations` must come oldest first, since the last one that counts becomes the `follows` of
// the new changes. If none counts, `follows` stays empty and is recorded as "-".
void NoteNoBackupNight(LastRun& run, const Night& night, const std::vector<Night>& generations) {
  std::set<std::string> kept;
  std::string newest;
  for (const Night& generation : generations) {
    if (generation.earlier_format || !generation.backup) continue;
    kept.insert(generation.name);
    newest = generation.name;
  }
  // Only changes after a generation still kept can stand between it and the files now.
  std::erase_if(run.no_backup,
                [&](const NoBackupChange& change) { return kept.count(change.follows) == 0; });
  for (const NightEntry& entry : night.entries) {
    if (!entry.changed) continue;
    run.no_backup.push_back({night.name, newest, entry.role, entry.before, entry.after});
  }
  if (run.no_backup.size() > kMostNoBackupChanges) {
    // New changes are added at the end, so the oldest stand in front: of 1503 changes the first 3
    // go.
    run.no_backup.erase(run.no_backup.begin(),
                        run.no_backup.end() - static_cast<ptrdiff_t>(kMostNoBackupChanges));
  }
}

// Follows one role's changes as a chain. From print A, the changes A to B and B to C give both
// nights if `to` is C, and nothing if it is D. Changes that follow a generation not named in
// `after` are passed over.
std::optional<std::vector<std::string>> NoBackupRunsBetween(
    const std::vector<NoBackupChange>& changes, const std::vector<std::string>& after,
    const std::string& role, const std::optional<Fingerprint>& from,
    const std::optional<Fingerprint>& to) {
  std::vector<std::string> runs;
  std::optional<Fingerprint> now = from;
  for (const NoBackupChange& change : changes) {
    // An absent print equals only another absent one, so a file that a run created or removed fits
    // the chain as well.
    if (change.role != role || std::find(after.begin(), after.end(), change.follows) == after.end())
      continue;
    // A run that found the file as the one before left it took it on; any other change
    // between them was not a run's.
    if (change.before != now) return std::nullopt;
    now = change.after;
    runs.push_back(change.night);
  }
  // Without a matching change the answer is nothing, even when `from` and `to` are equal.
  if (runs.empty() || now != to) return std::nullopt;
  return runs;
}

}  // namespace kx
