#include "run/night_commands.h"

#include <unistd.h>

#include <optional>

#include "console/cp437_output.h"
#include "console/presenter.h"
#include "console/screen.h"
#include "console/stop_request.h"
#include "files/dos_error.h"
#include "files/dos_file.h"
#include "report/control_reading.h"
#include "rules/last_run.h"
#include "rules/night_journal.h"
#include "rules/run_access.h"
#include "rules/universe_lock.h"
#include "run/control_file.h"
#include "run/dry_run.h"
#include "run/list_backups.h"
#include "run/run_driver.h"
#include "run/sector_file.h"
#include "run/undo.h"

namespace kx {
namespace {

constexpr int kRefused = 1;

// The folder of the tree that an undo writes in (the BBS directory, which holds the backup
// folder) when it lies on a read-only mount; nothing otherwise.
std::optional<std::string> ReadOnlyMountOf(FileSystem& files, const ControlRecord& control) {
  std::string folder = DirectoryOf(BackupFolderPath(files, control.BbsPath));
  if (folder.empty()) folder = ".";
  if (!OnReadOnlyFileSystem(files, folder)) return std::nullopt;
  return files.CanonicalName(folder).value_or(folder);
}

// Reads the control file for reading only: these commands do not change it, and a tree on a
// read-only mount is still listed, and told why it cannot be put back.
std::optional<ControlRecord> ReadControl(FileSystem& files, const KorvexCommandLine& command,
                                         std::FILE* out) {
  TextScreen screen;
  PlainPresenter presenter(out);
  screen.SetListener(&presenter);
  std::optional<ControlRecord> control =
      ReadControlFile(files, command.parameters, screen, ControlAccess::kReadOnly);
  presenter.Finish();
  return control;
}

// Takes the universe lock for the undo. Without a backup folder there is nothing to put back
// and nothing to hold: no folder is made for the lock (say, in the wrong directory). False,
// with the reason on `err`, when another process holds it.
bool LockForUndo(FileSystem& files, const ControlRecord& control, std::FILE* err,
                 std::optional<UniverseLock>& lock) {
  const std::string folder = BackupFolderPath(files, control.BbsPath);
  const bool there = FileExists(files, folder);
  LockAttempt attempt = UniverseLock::TryAcquire(
      files, folder,
      there ? UniverseLock::Mode::kExclusive : UniverseLock::Mode::kExclusiveIfThere);
  if (!attempt.lock && attempt.unavailable == 0) {
    for (const std::string& line : LockHeldLines(attempt)) WriteMessage(err, line + "\n");
    return false;
  }
  lock = std::move(attempt.lock);
  return true;
}

// Takes the readers' lock for a command that only reads the universe. Only the tree's owner can
// take it: anyone else reads without it, told that a run at work meanwhile may show half done.
// False, with the reason on `err`, when a run holds it.
bool LockForReading(FileSystem& files, const ControlRecord& control, std::FILE* err,
                    std::optional<UniverseLock>& lock) {
  LockAttempt attempt = UniverseLock::TryAcquire(files, BackupFolderPath(files, control.BbsPath),
                                                 UniverseLock::Mode::kShared);
  if (attempt.held) {
    for (const std::string& line : LockHeldLines(attempt)) WriteMessage(err, line + "\n");
    return false;
  }
  if (const std::string why = LockNotTakenText(attempt); !why.empty()) {
    WriteMessage(err,
                 "kxkorvex: " + why + ", so a run at work meanwhile may show half done here.\n");
  }
  lock = std::move(attempt.lock);
  return true;
}
}  // namespace

int UndoCommand(FileSystem& files, const KorvexCommandLine& command, std::FILE* out,
                std::FILE* err) {
  const std::optional<ControlRecord> control = ReadControl(files, command, out);
  if (!control) return kRefused;
  const std::string& name = command.parameters.front();
  if (const auto owner = ForeignTreeOwner(files, *control, ::geteuid())) {
    const std::string user = PrintableName(*owner);
    std::string refusal = "The universe belongs to user ";
    refusal.append(user).append("; kxkorvex does not put a backup back as root on it.\n");
    refusal.append("Nothing was changed. Run it as ").append(user).append(", for example: ");
    refusal.append("runuser -u ").append(user).append(" -- kxkorvex --undo ");
    WriteMessage(err, refusal.append(PrintableName(name)).append("\n"));
    return kRefused;
  }
  if (const std::optional<std::string> mount = ReadOnlyMountOf(files, *control)) {
    WriteMessage(err, "kxkorvex: " + PrintableName(*mount) +
                          " is on a read-only file system, and --undo puts the game's files "
                          "back in place there. Nothing was changed. Mount that file system for "
                          "writing (mount -o remount,rw), then run --undo again.\n");
    return kRefused;
  }
  // A signal from here on stops the undo where the game files are consistent.
  StopSignals stop_signals;
  std::optional<UniverseLock> lock;
  if (!LockForUndo(files, *control, err, lock)) return kRefused;
  if (!lock) {
    // No backup folder: nothing to put back, and nothing is touched without the lock.
    WriteMessage(err, "There is no backup to put back: " +
                          PrintableName(BackupFolderPath(files, control->BbsPath)) +
                          " is not there.\n");
    return kRefused;
  }
  const NightPaths paths = ResolveNightPaths(files, *control);
  bool completed_undo = false;
  const std::vector<std::string> recovered =
      RecoverInterruptedNight(files, *control, paths, &completed_undo);
  for (const std::string& line : recovered) WriteMessage(out, line + "\n");
  // A run that never recorded its end was killed; what it left is finished now.
  if (std::optional<LastRun> last = ReadLastRun(files, paths.backup_folder);
      last && last->state == "running") {
    last->state = "killed";
    last->changed = recovered.empty() ? "nothing" : "done";
    WriteLastRun(files, paths.backup_folder, *last);
  }
  // An undo cut off after its commit is the one asked for again: it is completed, and no other
  // night is taken back with it.
  if (completed_undo) return 0;
  UndoRequest request;
  request.force = command.options.force;
  if (!command.options.generation.empty()) request.to = command.options.generation;
  return UndoNights(files, *control, paths, name, request, out, err);
}

int ListBackupsCommand(FileSystem& files, const KorvexCommandLine& command, std::FILE* out,
                       std::FILE* err) {
  // A listing only reads: the control file is opened for reading alone, and one that may only
  // be read is listed from too.
  TextScreen screen;
  PlainPresenter presenter(out);
  screen.SetListener(&presenter);
  const std::optional<ControlRecord> control =
      ReadControlForCheck(files, command.parameters, screen, "kxkorvex --list-backups");
  presenter.Finish();
  if (!control) return kRefused;
  std::optional<UniverseLock> lock;
  if (!LockForReading(files, *control, err, lock)) return kRefused;
  return ListBackups(files, *control, out);
}

int DryRunCommand(FileSystem& files, const KorvexCommandLine& command, Clock& clock, std::FILE* out,
                  std::FILE* err) {
  std::optional<UniverseLock> lock;
  return DryRun(files, command.parameters, clock, out, err, [&](const ControlRecord& control) {
    return LockForReading(files, control, err, lock);
  });
}

}  // namespace kx
