#include "run/run_driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "common/control_checks.h"
#include "common/control_record.h"
#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_system.h"
#include "common/game_paths.h"
#include "common/night_journal.h"
#include "common/preflight.h"
#include "common/staged_file.h"
#include "common/stop_request.h"
#include "common/text_file.h"
#include "common/universe_lock.h"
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
bool PassPreflight(FileSystem& files, const PreflightAnswer& answer, const std::string& control,
                   TextScreen& screen, std::string* stop_note) {
  const std::optional<PreflightStop> stop = answer.Stop(control);
  for (const std::string& line : stop ? stop->screen : answer.PresenceLines()) {
    screen.WriteLine(line);
  }
  if (!stop) return true;
  if (!stop->error_file.empty()) {
    // Replaced as a whole, so that a link planted at its name is replaced and not followed.
    StagedFile error_file(files, ResolveDosName(files, "KX.ERR"), LinkRule::kReplaceLink);
    const std::string line = stop->error_file + "\r\n";
    error_file.Write(line.data(), line.size());
    error_file.Commit();
  }
  if (stop_note != nullptr) *stop_note = stop->note;
  return false;
}

// Draws "KX.IBM" on the cleared screen: line k of the file on row k + 1.
void ShowStartScreen(FileSystem& files, TextScreen& screen) {
  TextReader reader(files, ResolveDosName(files, "KX.IBM"));
  screen.SetTextColour(kDarkGrey);
  screen.SetTextBackground(kBlack);
  screen.ClearWindow();
  std::string line;
  for (int row = 2; reader.ReadLine(line); ++row) screen.PutText(1, row, line);
  reader.Close();
}

// Takes the universe lock; nothing when the BBS directory is missing (or its name, with a NUL
// byte in it, names none), which the required-file check then reports.
bool LockUniverse(RunContext& run, UniverseLock::Mode mode) {
  const std::string backup_folder = BackupFolderPath(run.files, run.control.BbsPath);
  if (backup_folder.find('\0') != std::string::npos ||
      !FileExists(run.files, DirectoryOf(backup_folder))) {
    return true;
  }
  LockAttempt attempt = UniverseLock::TryAcquire(run.files, backup_folder, mode);
  if (attempt.lock) {
    run.lock = std::move(attempt.lock);
    return true;
  }
  if (attempt.unavailable != 0) return true;  // no lock file yet, and none made
  for (const std::string& line : LockHeldLines(attempt)) run.screen.WriteLine(line);
  return false;
}

// Finishes the night a killed run or undo left, which the journal completes.
void RecoverKilledRun(FileSystem& files, const ControlRecord& c, TextScreen& screen) {
  for (const std::string& line : RecoverInterruptedNight(files, c)) screen.WriteLine(line);
}

// What a run has done when a signal stops it: the steps whose changes are on the game files.
struct StepsDone {
  std::vector<std::string> steps;
  bool all = false;  // the night is finished and recorded
};

// Runs one step of the night, unless a stop was asked for before it: between steps the game
// files are consistent (each step replaces its files whole, the black hole's pair in one step),
// and the night's journal records what the steps before it did.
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

// Steps 3 to 12 of the run: the start screen, the logs, the features and the bulletin.
void RunSteps(RunContext& run, NightTransaction& night, int kept_backups, StepsDone& done) {
  const ControlRecord& c = run.control;
  TextScreen& screen = run.screen;
  ShowStartScreen(run.files, screen);
  screen.SetWindow(8, 9, 71, 15);

  run.sysop_log = TextLog::OpenAppend(run.files, SysopLogPath(run.files, c));
  screen.WriteLine(c.DataPath + c.SysopLogName);
  run.sysop_log->WriteLine("/*******\\ Korvex Starting /**********\\");
  run.user_log = TextLog::OpenAppend(run.files, UserLogPath(run.files, c));
  screen.WriteLine("Korvex universe maintenance");
  screen.SetTextColour(kWhite);
  screen.SetTextBackground(kBlue);
  screen.ClearWindow();

  RunFeatures(run, done);
  Step(done, "the bulletin", [&] { AppendBulletin(run); });
  // The last game file has changed: once the renames are on the disk, how the files stand is
  // the night's end, which an undo compares with.
  run.flushes.FlushAll();
  night.Finish(true, kept_backups);
  done.all = true;

  run.user_log->Close();
  run.sysop_log->WriteLine("\\*******\\ Korvex Done \\**********\\");
  // A signal that came during the last step stops the run here, with all of it done.
  ThrowIfStopRequested("after the last step");
  run.sysop_log->Close();
  screen.SetTextColour(kLightGrey);
  screen.SetTextBackground(kBlack);
}

// What a stopped run says about the stop, on the terminal and in the sysop log: what was
// stopped, and what the game files hold now.
std::string StopText(const StopRequest& stop, const StepsDone& done, bool backup,
                     const std::string& control_name) {
  std::string text = "stopped by " + SignalName(stop.signal_number) + " " + stop.point + ": ";
  if (done.all) return text + "the night is done and on the disk.";
  if (done.steps.empty()) return text + "no game file was changed.";
  std::string steps;
  for (size_t i = 0; i < done.steps.size(); ++i) {
    if (i > 0) steps += i + 1 == done.steps.size() ? " and " : ", ";
    steps += done.steps[i];
  }
  return text + "the game files are whole, with " + steps +
         " done and the rest of the night not; " +
         (backup ? "kxkorvex --undo " + PrintableName(control_name) + " takes the night back."
                 : "no backup was kept.");
}

// Records how the game files stand as a run stops on an error. The run's own error is the one
// reported, so a failure here is passed over: the night then stays unfinished, and the next
// start ends it.
void RecordStop(RunContext& run, NightTransaction& night) {
  try {
    run.flushes.FlushAll();
    night.Finish(false, 0);
  } catch (const std::exception&) {
  }
}

// Writes a stopped run's last line to the sysop log, when it is open and can still be written,
// and closes the log. The stop's own report is what counts, so a failure here is passed over.
void LogLastLine(RunContext& run, const std::string& line) {
  if (!run.sysop_log) return;
  try {
    run.sysop_log->WriteLine(line);
    run.sysop_log->Close();
  } catch (const std::exception&) {
  }
}

// Gives a run stopped by a signal its line, and writes it to the sysop log.
void ReportStop(RunContext& run, StopRequest& stop, const std::string& text) {
  stop.line = "kxkorvex: " + text;
  LogLastLine(run, "Korvex " + text);
}

// Tells the sysop log that the run stopped on an error, and which.
void LogStop(RunContext& run, const char* report) {
  LogLastLine(run, std::string(kRunStoppedLine) + PrintableName(report));
}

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

  // A signal from here on stops the run where its files are consistent.
  StopSignals stop_signals;
  RunContext run(files, std::move(control), screen, clock);
  const ControlRecord& c = run.control;
  if (!LockUniverse(run, UniverseLock::Mode::kExclusiveIfThere)) return kReportedStop;
  const PreflightAnswer answer = Preflight(files, c, control_name, AccessJudge::kOpen, ::geteuid());
  if (!PassPreflight(files, answer, control_name, screen, options.stop_note)) return kReportedStop;
  // A tree's first run makes its lock file only once the checks have found a game's tree there:
  // a run started in the wrong directory leaves no backup folder behind. Two first runs at once
  // meet at the lock here, before either changes anything.
  if (!run.lock && !LockUniverse(run, UniverseLock::Mode::kExclusive)) return kReportedStop;
  RecoverKilledRun(files, c, screen);
  // The night holds the universe as this run finds it, a killed night's work finished.
  NightTransaction night(files, c, options.kept_backups > 0, std::time(nullptr));
  run.night = &night;
  StepsDone done;
  try {
    RunSteps(run, night, options.kept_backups, done);
  } catch (StopRequest& stop) {
    if (!done.all) RecordStop(run, night);
    ReportStop(run, stop, StopText(stop, done, options.kept_backups > 0, control_name));
    throw;
  } catch (const std::bad_alloc&) {
    RecordStop(run, night);
    LogStop(run, ("Runtime error " + std::to_string(kOutOfMemory) + ": out of memory").c_str());
    throw;
  } catch (const std::exception& error) {
    RecordStop(run, night);
    LogStop(run, error.what());
    throw;
  } catch (...) {
    RecordStop(run, night);
    throw;
  }
  return 0;
}

}  // namespace kx
