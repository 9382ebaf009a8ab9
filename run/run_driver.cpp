#include "run/run_driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "console/stop_request.h"
#include "files/directory.h"
#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/file_system.h"
#include "files/game_paths.h"
#include "files/overlay_file_system.h"
#include "files/staged_file.h"
#include "files/text_file.h"
#include "format/control_record.h"
#include "rules/control_checks.h"
#include "rules/last_run.h"
#include "rules/night_journal.h"
#include "rules/preflight.h"
#include "rules/universe_lock.h"
#include "run/black_hole.h"
#include "run/bulletin.h"
#include "run/control_file.h"
#include "run/duplicate_warps.h"
#include "run/night_transaction.h"
#include "run/randomisers.h"
#include "run/rewarp.h"
#include "run/run_context.h"
#include "run/sector_file.h"
#include "run/undo.h"
#include "run/warp_map.h"
#include "run/worm_hole.h"

namespace kx {
namespace {

constexpr int kReportedStop = 1;

// Stops the run where the pre-flight says it would stop: its screen lines, "KX.ERR" for a
// missing file, and why in `stop_note`. Returns whether the run goes on.
// The stop's report in one line goes to `report`.
bool PassPreflight(FileSystem& files, const PreflightAnswer& answer, const std::string& control,
                   TextScreen& screen, std::string* stop_note, std::string& report) {
  const std::optional<PreflightStop> stop = answer.Stop(control);
  for (const std::string& line : stop ? stop->screen : answer.PresenceLines()) {
    screen.WriteLine(line);
  }
  if (!stop) return true;
  report = stop->error_file;
  if (report.empty() && answer.refusal) {
    report = *answer.refusal;
    std::replace(report.begin(), report.end(), '\n', ' ');
  }
  if (!stop->error_file.empty()) {
    // Replaced as a whole, so that a link planted at its name is replaced and not followed.
    StagedFile error_file(files, ErrorFilePath(files), LinkRule::kReplaceLink);
    const std::string line = stop->error_file + "\r\n";
    error_file.Write(line.data(), line.size());
    error_file.Commit();
  }
  if (stop_note != nullptr) *stop_note = stop->note;
  return false;
}

// Draws "KX.IBM" on the cleared screen: line k of the file on row k + 1.
void ShowStartScreen(FileSystem& files, TextScreen& screen) {
  TextReader reader(files, StartScreenPath(files));
  screen.SetTextColour(kDarkGrey);
  screen.SetTextBackground(kBlack);
  screen.ClearWindow();
  std::string line;
  for (int row = 2; reader.ReadLine(line); ++row) screen.PutText(1, row, line);
  reader.Close();
}

// Takes the universe lock into `lock`; nothing when the BBS directory is missing (or its name,
// with a NUL byte in it, names none), which the required-file check then reports.
bool LockUniverse(FileSystem& files, const ControlRecord& control, TextScreen& screen,
                  UniverseLock::Mode mode, std::optional<UniverseLock>& lock) {
  const std::string backup_folder = BackupFolderPath(files, control.BbsPath);
  if (backup_folder.find('\0') != std::string::npos ||
      !FileExists(files, DirectoryOf(backup_folder))) {
    return true;
  }
  LockAttempt attempt = UniverseLock::TryAcquire(files, backup_folder, mode);
  if (attempt.lock) {
    lock = std::move(attempt.lock);
    return true;
  }
  if (attempt.unavailable != 0) return true;  // no lock file yet, and none made
  for (const std::string& line : LockHeldLines(attempt)) screen.WriteLine(line);
  return false;
}

// What a run has done when a signal stops it: the steps that ran, on staged files.
struct StepsDone {
  std::vector<std::string> steps;
  bool all = false;  // the night is committed
};

// Runs one step of the night, unless a stop was asked for before it. The steps change staged
// files only, so a stop anywhere before the commit leaves the game as it was.
template <typename Work>
void Step(StepsDone& done, const char* name, Work work) {
  ThrowIfStopRequested(std::string("before ") + name);
  work();
  done.steps.push_back(name);
}

void RunFeatures(RunContext& run, StepsDone& done) {
  const ControlRecord& c = run.control;
  if (c.WormHoleOn) Step(done, "the worm hole", [&] { RunWormHole(run); });
  if (c.BlackHoleOn) Step(done, "the black hole", [&] { RunBlackHole(run); });
  if (c.PermaWarpsOn) {
    // A stop asked for during the warp repairs ends their pauses; the map is saved whole.
    Step(done, "the perma warps", [&] {
      WarpMap map = LoadWarpMap(run);
      RewarpSectors(run, map);
      RemoveDuplicateWarps(map);
      SaveWarpMap(run, map);
    });
  }
  Step(done, "the randomisers", [&] { RunRandomisers(run); });
}

// The start line of the sysop log.
constexpr char kStartLine[] = "/*******\\ Korvex Starting /**********\\";

// Steps 3 to 12 of the run: the start screen, the logs, the features and the bulletin, all on
// the staged files of `run`.
void RunSteps(RunContext& run, StepsDone& done) {
  const ControlRecord& c = run.control;
  TextScreen& screen = run.screen;
  ShowStartScreen(run.files, screen);
  screen.SetWindow(8, 9, 71, 15);

  run.sysop_log = TextLog::OpenAppend(run.files, SysopLogPath(run.files, c));
  screen.WriteLine(c.DataPath + c.SysopLogName);
  run.sysop_log->WriteLine(kStartLine);
  run.user_log = TextLog::OpenAppend(run.files, UserLogPath(run.files, c));
  screen.WriteLine("Korvex universe maintenance");
  screen.SetTextColour(kWhite);
  screen.SetTextBackground(kBlue);
  screen.ClearWindow();

  RunFeatures(run, done);
  Step(done, "the bulletin", [&] { AppendBulletin(run); });
  run.user_log->Close();
  run.sysop_log->WriteLine("\\*******\\ Korvex Done \\**********\\");
  run.sysop_log->Close();
}

// What a stopped run says about the stop, on the terminal and in the sysop log: what was
// stopped, and what the game files hold now.
std::string StopText(const StopRequest& stop, const StepsDone& done) {
  const std::string text = "stopped by " + SignalName(stop.signal_number) + " " + stop.point + ": ";
  return text + (done.all ? "the night is done and on the disk." : "no game file was changed.");
}

// Writes a stopped run's last line to the sysop log on the disk, once the run has opened it:
// a night that was not committed left the log as it was, so its start line goes first. The
// stop's own report is what counts, so a failure here is passed over.
void LogLastLine(FileSystem& disk, const RunContext& run, bool committed, const std::string& line) {
  if (!run.sysop_log) return;
  try {
    TextLog log = TextLog::OpenAppend(disk, SysopLogPath(disk, run.control));
    if (!committed) log.WriteLine(kStartLine);
    log.WriteLine(line);
    log.Close();
  } catch (const std::exception&) {
  }
}

// What a run stopped by an error says in the sysop log: the report, and what became of the
// night.
std::string StoppedLine(const std::string& report, const NightCommit& night) {
  return std::string(kRunStoppedLine) + PrintableName(report) +
         (night.completed()   ? "; the night is done all the same"
          : night.committed() ? "; the night is committed, and the next start completes it"
                              : "; the night changed nothing");
}

// The record of how this run ends, kept beside the journals while the run holds the universe
// lock; a record that cannot be written never stops the run.
class LastRunNote {
 public:
  LastRunNote(FileSystem& files, const ControlRecord& control, bool backup, std::time_t now)
      : files_(files), folder_(BackupFolderPath(files, control.BbsPath)), now_(now) {
    if (std::optional<LastRun> earlier = ReadLastRun(files, folder_)) {
      earlier_ = earlier->state == "running" ? earlier->night : "";
      record_.no_backup = std::move(earlier->no_backup);
    }
    record_.backup = backup;
  }

  // A stop before the night began: the run is told as refused, with nothing changed.
  void Refused(const std::string& report) {
    record_.night = NightName();
    End("refused", "nothing", report);
  }

  // The night begins: an earlier run that never ended was killed, and the start that just
  // finished what it left (`recovered`) tells what it changed.
  void Begin(bool recovered) {
    // The name its night's commit takes: nothing but this run changes the folder meanwhile.
    record_.night = NightName();
    if (!earlier_.empty()) {
      record_.killed = earlier_;
      record_.killed_changed = recovered ? "done" : "nothing";
    }
    // Room for the end's report and the night's files.
    constexpr size_t kEndRoom = 16384;
    WriteLastRun(files_, folder_, record_, kEndRoom);
  }

  // The run ended as `state` says, the night `commit` as it stands.
  void End(const std::string& state, const NightCommit& commit, const std::string& report) {
    if (commit.committed()) record_.night = commit.night().name;
    if (commit.completed() && !commit.night().backup) {
      try {
        NoteNoBackupNight(record_, commit.night(), ReadNights(files_, folder_));
      } catch (const std::exception&) {
        // Told as the game's play by a later undo, at worst.
      }
    }
    End(state, commit.completed() ? "done" : commit.committed() ? "committed" : "nothing", report);
  }

 private:
  void End(const std::string& state, const std::string& changed, const std::string& report) {
    record_.state = state;
    record_.changed = changed;
    record_.report = report;
    WriteLastRun(files_, folder_, record_);
  }

  // The name a night begun now takes among the folder's nights.
  std::string NightName() const {
    try {
      if (const std::optional<Directory> folder = OpenBackupFolder(files_, folder_, false)) {
        return NextNightNameIn(*folder, now_);
      }
    } catch (const std::exception&) {
      // Named by the clock alone.
    }
    return NextNightName({}, now_);
  }

  FileSystem& files_;
  std::string folder_;
  std::time_t now_;
  std::string earlier_;  // an earlier run's night that never ended
  LastRun record_;
};

}  // namespace

std::optional<ControlRecord> ReadRunControl(FileSystem& files,
                                            const std::vector<std::string>& parameters,
                                            TextScreen& screen, std::string* stop_note) {
  std::optional<ControlRecord> control = ReadControlFile(files, parameters, screen);
  if (!control && parameters.size() == 1 && stop_note != nullptr) {
    const PresenceTest test =
        TestControlFile(files, parameters.front(), AccessJudge::kOpen, ::geteuid());
    if (!test.found()) *stop_note = PresenceNote(test);
  }
  return control;
}

int RunKorvex(FileSystem& files, const std::vector<std::string>& parameters, TextScreen& screen,
              Clock& clock, const RunOptions& options) {
  std::optional<ControlRecord> control =
      ReadRunControl(files, parameters, screen, options.stop_note);
  if (!control) return kReportedStop;
  return RunMaintenance(files, std::move(*control), parameters.front(), screen, clock, options);
}

int RunMaintenance(FileSystem& files, ControlRecord control, const std::string& control_name,
                   TextScreen& screen, Clock& clock, const RunOptions& options) {
  // Files root made in a user's tree would be root's, and that user's next run could not
  // replace them.
  if (const auto owner = ForeignTreeOwner(files, control, ::geteuid())) {
    for (const std::string& line : RootRefusal(*owner, control_name)) screen.WriteLine(line);
    return kReportedStop;
  }

  // A signal from here on stops the run; before the commit it changes nothing.
  StopSignals stop_signals;
  const ControlRecord& c = control;
  std::optional<UniverseLock> lock;
  if (!LockUniverse(files, c, screen, UniverseLock::Mode::kExclusiveIfThere, lock)) {
    return kReportedStop;
  }
  const std::time_t now = std::time(nullptr);
  // Read while the lock is held: the record is the one the last run that held it left.
  std::optional<LastRunNote> note;
  if (lock) note.emplace(files, c, options.kept_backups > 0, now);
  const PreflightAnswer answer = Preflight(files, c, control_name, AccessJudge::kOpen, ::geteuid());
  std::string stop_report;
  if (!PassPreflight(files, answer, control_name, screen, options.stop_note, stop_report)) {
    if (note) note->Refused(stop_report);
    return kReportedStop;
  }
  // A tree's first run makes its lock file only once the checks have found a game's tree there:
  // a run started in the wrong directory leaves no backup folder behind. Two first runs at once
  // meet at the lock here, before either changes anything.
  if (!lock && !LockUniverse(files, c, screen, UniverseLock::Mode::kExclusive, lock)) {
    return kReportedStop;
  }
  if (!note) note.emplace(files, c, options.kept_backups > 0, now);
  const NightPaths paths = ResolveNightPaths(files, c);
  const std::vector<std::string> recovered = RecoverInterruptedNight(files, c, paths);
  for (const std::string& line : recovered) screen.WriteLine(line);
  note->Begin(!recovered.empty());

  // The steps work on staged files: every change stays in memory until the commit.
  OverlayFileSystem staged(files);
  RunContext run(staged, std::move(control), screen, clock);
  run.lock = std::move(lock);
  NightCommit night(files, paths, options.kept_backups > 0, now);
  StepsDone done;
  try {
    RunSteps(run, done);
    if (options.warned != nullptr) *options.warned = run.warned;
    night.Commit(staged, options.kept_backups);
    done.all = true;
    // A signal that came during the commit stops the run here, with all of it done.
    ThrowIfStopRequested("after the last step");
  } catch (StopRequest& stop) {
    const std::string text = StopText(stop, done);
    stop.line = "kxkorvex: " + text;
    if (!done.all) LogLastLine(files, run, night.committed(), "Korvex " + text);
    note->End("signal", night, text);
    throw;
  } catch (const std::bad_alloc&) {
    const std::string report = "Runtime error " + std::to_string(kOutOfMemory) + ": out of memory";
    LogLastLine(files, run, night.committed(), StoppedLine(report, night));
    note->End("error", night, report);
    throw;
  } catch (const Refusal& refusal) {
    LogLastLine(files, run, night.committed(), StoppedLine(refusal.what(), night));
    note->End("refused", night, refusal.what());
    throw;
  } catch (const std::exception& error) {
    LogLastLine(files, run, night.committed(), StoppedLine(error.what(), night));
    note->End("error", night, error.what());
    throw;
  }
  note->End("finished", night, "");
  screen.SetTextColour(kLightGrey);
  screen.SetTextBackground(kBlack);
  return 0;
}

}  // namespace kx
