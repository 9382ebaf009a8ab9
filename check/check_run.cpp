#include "check/check_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <tuple>

#include "console/cp437_output.h"
#include "console/presenter.h"
#include "console/screen.h"
#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/game_paths.h"
#include "report/control_reading.h"
#include "report/read_only_file.h"
#include "rules/last_run.h"
#include "rules/night_journal.h"
#include "rules/preflight.h"
#include "rules/run_access.h"
#include "rules/universe_lock.h"

namespace kx {
namespace {

constexpr int kFailed = 1;

// The record the hole features work on for `sector`, in the hole column; nothing when the file
// holds no record of that number.
std::optional<WarpList> HoleWarpsOf(const std::vector<WarpWords>& records, int sector) {
  // Sector 1 is records[0]. Without the first test, sector 0 would pass the second one and index
  // before the start of the vector.
  if (sector < 1 || static_cast<size_t>(sector) > records.size()) return std::nullopt;
  return HoleWarps(records[sector - 1]);
}

ChangeSection CompareWithCopy(FileSystem& files, const std::string& dos_name,
                              const std::string& path, const std::string& sector_path,
                              const std::vector<WarpWords>& records, const char* absent_note) {
  ChangeSection section;
  section.file_name = dos_name;
  if (SameFile(files, path, sector_path)) {
    section.note = "is the sector file itself";
    return section;
  }
  const std::optional<SectorFileWarps> copy = ReadOptionalSectorFileWarps(files, path);
  if (!copy) {
    section.note = absent_note;
    return section;
  }
  section.present = true;
  section.before_records = copy->records.size();
  section.changes = CompareWarps(copy->records, records);
  return section;
}

// Writes a report or a message as the stream takes it: the report's UTF-8 as it is to a file, a
// pipe or a UTF-8 terminal, as look-alikes to any other terminal; the names in a message, code
// page 437 from the game's files or UTF-8 from the host, the same way.
void WriteText(std::FILE* file, const std::string& text) { WriteMessage(file, text); }

// The game files and the directory that the run must be able to write, where they are there.
std::vector<WriteRefusal> WriteRefusals(FileSystem& files, const ControlRecord& c,
                                        const std::string& sector_path, uid_t run_user) {
  using Role = WriteRefusal::Role;
  const std::tuple<Role, std::string, std::string> game_files[] = {
      {Role::kSectorFile, c.BbsPath + c.SectorFileName, sector_path},
      {Role::kSettingsFile, c.BbsPath + c.SettingsFileName, SettingsFilePath(files, c)},
      {Role::kBlackHoleFile, c.BbsPath + c.BlackHoleFileName, BlackHoleFilePath(files, c)},
      {Role::kSysopLog, c.DataPath + c.SysopLogName, SysopLogPath(files, c)},
      {Role::kUserLog, c.DataPath + c.UserLogName, UserLogPath(files, c)},
  };
  std::vector<WriteRefusal> refusals;
  for (const auto& [role, name, path] : game_files) {
    if (FileExists(files, path) && !RunCanWrite(files, path, run_user))
      refusals.push_back({role, name, OnReadOnlyFileSystem(files, path)});
  }
  // The run replaces the sector file by a new file beside it.
  const std::string directory = DirectoryOf(sector_path);
  if (FileExists(files, directory) && !RunCanWrite(files, directory, run_user)) {
    refusals.push_back({Role::kDirectory, c.BbsPath.empty() ? "." : c.BbsPath,
                        OnReadOnlyFileSystem(files, directory)});
  }
  return refusals;
}

// What the journals of the backup folder leave for the next start; read only, as everything here.
JournalView ReadJournals(const NightsToFinish& nights) {
  JournalView view;
  view.unfinished_runs = nights.runs;
  view.unfinished_undos = nights.undos;
  view.error = nights.error;
  view.closed_to_this_user = nights.closed;
  return view;
}

// The first line of a text file, without its line end; nothing when it cannot be read.
std::optional<std::string> FirstLine(FileSystem& files, const std::string& path) {
  try {
    const FileContent content = ReadRegularFile(files, path, 4096);
    const std::string text(content.bytes.begin(), content.bytes.end());
    return text.substr(0, text.find_first_of("\r\n\x1a"));
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// The last line of the sysop log that says a run stopped, among its last few kilobytes.
std::string LastStopLine(FileSystem& files, const ControlRecord& c) {
  std::string report;
  try {
    const std::string path = SysopLogPath(files, c);
    if (!InspectFile(files, path).regular()) return report;
    DosFile log = DosFile::OpenRead(files, path);
    constexpr int64_t kTail = 8192;
    log.Seek(std::max<int64_t>(log.Size() - kTail, 0));
    std::string text(kTail, '\0');
    text.resize(log.Read(text.data(), text.size()));
    log.Close();
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.starts_with(kRunStoppedLine)) report = line;
    }
  } catch (const std::runtime_error&) {
  }
  return report;
}

// The state the record of the last run gives its night; the journals tell whether a night it
// finished was taken back since, and whether one it left running was committed.
void FromLastRun(const LastRun& record, const std::vector<Night>& nights, LastNightView& view) {
  view.night = record.night;
  view.changed = record.changed;
  view.report = record.report;
  view.killed = record.killed;
  view.killed_changed = record.killed_changed;
  const Night* journal = nullptr;
  for (const Night& night : nights) {
    if (night.name == record.night) journal = &night;
  }
  if (record.state == "running") {
    // No run holds the lock while this report is made: this one never recorded its end.
    view.state = "killed";
    view.changed = journal && !journal->ended ? "committed" : journal ? "done" : "nothing";
  } else if (record.state == "killed") {
    view.state = record.changed == "done" ? "recovered" : "killed";
  } else if (record.state == "undone" || (journal && journal->undone())) {
    view.state = "undone";
  } else if (record.state == "error") {
    view.state = "stopped";
  } else if (record.state == "signal") {
    view.state = "signalled";
  } else {
    view.state = record.state;  // "finished" or "refused"
  }
}

// How the last night ended. Without a record of the last run, a "KX.ERR" newer than the journal
// of the last finished night, or with no finished night at all, tells of a run that stopped
// before its first change.
LastNightView ReadLastNight(FileSystem& files, const ControlRecord& c, std::time_t now) {
  LastNightView view;
  const std::string backup_folder = BackupFolderPath(files, c.BbsPath);
  std::vector<Night> nights;
  try {
    nights = ReadNights(files, backup_folder, false);
  } catch (const std::runtime_error&) {
    // Reported as the journal's own finding.
  }
  std::erase_if(nights, [](const Night& night) { return night.earlier_format; });
  for (const Night& night : nights) {
    if (NamedAfter(night.name, now)) view.named_ahead.push_back(night.name);
  }
  if (const std::optional<LastRun> record = ReadLastRun(files, backup_folder)) {
    FromLastRun(*record, nights, view);
    return view;
  }
  const Night* last = nights.empty() ? nullptr : &nights.back();
  struct stat journal {};
  bool journal_time = false;
  if (last) {
    view.night = last->name;
    view.changed = "done";
    if (last->undone()) {
      view.state = "undone";
    } else if (!last->ended) {
      view.state = "unfinished";
      view.changed = "committed";
    } else if (last->end == "stopped") {
      view.state = "stopped";
      view.report = LastStopLine(files, c);
    } else {
      view.state = "finished";
    }
    journal_time = files.Stat(last->folder + "/" + kJournalName, journal) == 0;
  }
  const std::string error_file = ErrorFilePath(files);
  struct stat error {};
  if (files.Stat(error_file, error) != 0 || !S_ISREG(error.st_mode)) return view;
  const bool newer = !journal_time || error.st_mtim.tv_sec > journal.st_mtim.tv_sec ||
                     (error.st_mtim.tv_sec == journal.st_mtim.tv_sec &&
                      error.st_mtim.tv_nsec > journal.st_mtim.tv_nsec);
  if (!newer) return view;
  if (const auto line = FirstLine(files, error_file)) {
    view.state = "failed";
    view.changed = "nothing";
    view.report = *line;
  }
  return view;
}

}  // namespace

CheckReport BuildReport(FileSystem& files, const ControlRecord& c,
                        const std::string& control_name) {
  CheckReport report;
  report.control = c;
  report.control_name = control_name;
  report.sector_file_name = c.BbsPath + c.SectorFileName;
  const std::string sector_path = SectorFilePath(files, c);
  report.control_test = TestControlFile(files, control_name, AccessJudge::kAsOwner,
                                        RunUserOf(files, DirectoryOf(sector_path)));
  report.preflight = Preflight(files, c, control_name, AccessJudge::kAsOwner, ::geteuid());
  try {
    SectorFileWarps sector_file = ReadSectorFileWarps(files, sector_path);
    report.records = std::move(sector_file.records);
    report.trailing_bytes = sector_file.trailing_bytes;
  } catch (const std::runtime_error& error) {
    // A sector file the run stops on is a finding of the report, not the end of it.
    if (report.preflight.RunGoesOn()) throw;
    report.sector_error = error.what();
  }

  std::vector<WarpList> lists(report.records.size());
  std::transform(report.records.begin(), report.records.end(), lists.begin(), MapWarps);
  report.warps = AnalyseWarps(lists, c.SectorCount);

  BlackHoleView& black_hole = report.black_hole;
  black_hole.file_name = c.BbsPath + c.BlackHoleFileName;
  black_hole.switched_on = c.BlackHoleOn != 0;
  try {
    black_hole.data = ReadBlackHoleData(files, BlackHoleFilePath(files, c));
  } catch (const std::runtime_error& error) {
    black_hole.error = error.what();
  }
  if (black_hole.data && black_hole.data->values_read >= 1) {
    black_hole.warps_now = HoleWarpsOf(report.records, black_hole.data->values[0]);
  }

  // The worm hole step changes record 1 when its sector is 1 or less.
  report.worm_hole.sector = c.WormHoleSector;
  report.worm_hole.switched_on = c.WormHoleOn != 0;
  report.worm_hole.warps_now = HoleWarpsOf(report.records, std::max<int>(c.WormHoleSector, 1));

  report.settings.file_name = c.BbsPath + c.SettingsFileName;
  try {
    report.settings.settings =
        DescribeSettings(ReadSettingsRecord(files, SettingsFilePath(files, c)), c);
  } catch (const std::runtime_error& error) {
    report.settings.error = error.what();
  }

  report.read_only_files = WriteRefusals(files, c, sector_path, report.preflight.run_user);
  report.before_holes =
      CompareWithCopy(files, c.BbsPath + kTemporarySectorFileName,
                      TemporarySectorFilePath(files, c), sector_path, report.records,
                      "not present: no worm hole or black hole step has rewritten the sector "
                      "file yet");
  report.before_permawarps =
      CompareWithCopy(files, c.DataPath + c.SectorFileName, WorkingCopyPath(files, c), sector_path,
                      report.records, "not present: PermaWarps has not run with this DataPath yet");
  report.journal = ReadJournals(report.preflight.nights);
  report.last_night = ReadLastNight(files, c, std::time(nullptr));
  return report;
}

int RunCheck(FileSystem& files, const CheckOptions& options, const std::vector<std::string>& names,
             std::FILE* out, std::FILE* err) {
  if (options.json && options.dot) {
    WriteText(err,
              "kxcheck: --json and --dot each make a report of their own; give one of them.\n");
    return kFailed;
  }
  enum class Form { kText, kJson, kDot };
  const Form form = options.dot ? Form::kDot : options.json ? Form::kJson : Form::kText;
  // JSON and a graph keep standard output for themselves alone.
  TextScreen screen;
  PlainPresenter presenter(form == Form::kText ? out : err);
  screen.SetListener(&presenter);
  const std::optional<ControlRecord> control = ReadControlForCheck(files, names, screen, "kxcheck");
  presenter.Finish();
  if (!control) return kFailed;

  CheckReport report;
  try {
    // Shared, so that kxcheck never reads a universe that a run is halfway through changing,
    // while any number of readers may look at once.
    // Only the tree's owner (and root) can take it: anyone else reads without it and is told.
    LockAttempt attempt = UniverseLock::TryAcquire(files, BackupFolderPath(files, control->BbsPath),
                                                   UniverseLock::Mode::kShared);
    if (attempt.held) {
      WriteText(err, "kxcheck: " + LockHolderText(attempt) +
                         " is changing the universe right now (it holds the lock " +
                         PrintableName(attempt.path) +
                         "); run kxcheck again when it has finished.\n");
      return kFailed;
    }
    if (const std::string why = LockNotTakenText(attempt); !why.empty()) {
      WriteText(err, "kxcheck: " + why +
                         ", so a run at work meanwhile may show half done in this report.\n");
    }
    const std::optional<UniverseLock> lock = std::move(attempt.lock);
    report = BuildReport(files, *control, names.front());
  } catch (const std::runtime_error& error) {
    WriteText(err, "kxcheck: cannot read the game's files under " + control->BbsPath + ": " +
                       std::string(error.what()) + "\n");
    return kFailed;
  }
  switch (form) {
    case Form::kText:
      WriteText(out, RenderText(report));
      break;
    case Form::kJson:
      WriteText(out, RenderJson(report));
      break;
    case Form::kDot:
      WriteText(out, RenderDot(report));
      break;
  }
  if (!report.settings.error.empty()) {
    WriteText(err, "kxcheck: cannot read the game settings file " + report.settings.file_name +
                       ": " + report.settings.error + "\n");
  }
  if (!report.black_hole.error.empty()) {
    WriteText(err, "kxcheck: cannot read the black-hole data file " + report.black_hole.file_name +
                       ": " + report.black_hole.error + "\n");
  }
  return ExitCodeOf(report);
}

}  // namespace kx
