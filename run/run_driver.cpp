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
#include "common/preflight.h"
#include "common/staged_file.h"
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

// Takes the universe lock; nothing when the sector file's directory is missing, which the
// required-file check then reports.
bool LockUniverse(RunContext& run) {
  const std::string directory = DirectoryOf(SectorFilePath(run.files, run.control));
  if (!FileExists(run.files, directory)) return true;
  run.lock = UniverseLock::TryAcquire(run.files, directory, UniverseLock::Mode::kExclusive);
  if (run.lock) return true;
  run.screen.WriteLine("Another kxkorvex run is at work on the universe in " +
                       PrintableName(run.files.RealPath(directory).value_or(directory)) + ".");
  run.screen.WriteLine("Nothing was changed. Run kxkorvex again when that run has finished.");
  return false;
}

// Finishes the night a killed run or undo left, which the journal completes.
void RecoverKilledRun(FileSystem& files, const ControlRecord& c, TextScreen& screen) {
  for (const std::string& line : RecoverInterruptedNight(files, c)) screen.WriteLine(line);
}

void RunFeatures(RunContext& run) {
  const ControlRecord& c = run.control;
  if (c.WormHoleOn) RunWormHole(run);
  if (c.BlackHoleOn) RunBlackHole(run);
  if (c.PermaWarpsOn) {
    WarpMap map = LoadWarpMap(run);
    RewarpSectors(run, map);
    RemoveDuplicateWarps(map);
    SaveWarpMap(run, map);
  }
  RunRandomisers(run);
}

// Steps 3 to 12 of the run: the start screen, the logs, the features and the bulletin.
void RunSteps(RunContext& run, NightTransaction& night, int kept_backups) {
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

  RunFeatures(run);
  AppendBulletin(run);
  // The last game file has changed: once the renames are on the disk, how the files stand is
  // the night's end, which an undo compares with.
  run.flushes.FlushAll();
  night.Finish(true, kept_backups);

  run.user_log->Close();
  run.sysop_log->WriteLine("\\*******\\ Korvex Done \\**********\\");
  run.sysop_log->Close();
  screen.SetTextColour(kLightGrey);
  screen.SetTextBackground(kBlack);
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

// Tells the sysop log, when it is open and can still be written, that the run stopped and why.
// The stop's own report is what counts, so a failure here is passed over.
void LogStop(RunContext& run, const char* report) {
  if (!run.sysop_log) return;
  try {
    run.sysop_log->WriteLine(std::string(kRunStoppedLine) + PrintableName(report));
    run.sysop_log->Close();
  } catch (const std::exception&) {
  }
}

}  // namespace

int RunKorvex(FileSystem& files, const std::vector<std::string>& parameters, TextScreen& screen,
              Clock& clock, const RunOptions& options) {
  std::optional<ControlRecord> control = ReadControlFile(files, parameters, screen);
  if (!control) {
    if (parameters.size() == 1 && options.stop_note != nullptr) {
      const PresenceTest test =
          TestControlFile(files, parameters.front(), AccessJudge::kOpen, ::geteuid());
      if (!test.found()) *options.stop_note = PresenceNote(test);
    }
    return kReportedStop;
  }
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

  RunContext run(files, std::move(control), screen, clock);
  const ControlRecord& c = run.control;
  if (!LockUniverse(run)) return kReportedStop;
  const PreflightAnswer answer = Preflight(files, c, control_name, AccessJudge::kOpen, ::geteuid());
  if (!PassPreflight(files, answer, control_name, screen, options.stop_note)) return kReportedStop;
  RecoverKilledRun(files, c, screen);
  // The night holds the universe as this run finds it, a killed night's work finished.
  NightTransaction night(files, c, options.kept_backups > 0, std::time(nullptr));
  run.night = &night;
  try {
    RunSteps(run, night, options.kept_backups);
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
