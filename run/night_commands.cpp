#include "run/night_commands.h"

#include <unistd.h>

#include <optional>

#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/presenter.h"
#include "common/screen.h"
#include "common/universe_lock.h"
#include "run/control_file.h"
#include "run/dry_run.h"
#include "run/run_driver.h"
#include "run/sector_file.h"
#include "run/undo.h"

namespace kx {
namespace {

constexpr int kRefused = 1;

std::optional<ControlRecord> ReadControl(FileSystem& files, const KorvexCommandLine& command,
                                         std::FILE* out) {
  TextScreen screen;
  PlainPresenter presenter(out);
  screen.SetListener(&presenter);
  std::optional<ControlRecord> control = ReadControlFile(files, command.parameters, screen);
  presenter.Finish();
  return control;
}

std::optional<UniverseLock> LockUniverse(FileSystem& files, const ControlRecord& control,
                                         UniverseLock::Mode mode, std::FILE* err) {
  const std::string directory = DirectoryOf(SectorFilePath(files, control));
  std::optional<UniverseLock> lock = UniverseLock::TryAcquire(files, directory, mode);
  if (!lock) {
    std::fprintf(err,
                 "Another kxkorvex run is at work on the universe in %s.\n"
                 "Nothing was changed. Run kxkorvex again when that run has finished.\n",
                 PrintableName(AbsoluteName(files, directory, false)).c_str());
  }
  return lock;
}

}  // namespace

int UndoCommand(FileSystem& files, const KorvexCommandLine& command, std::FILE* out,
                std::FILE* err) {
  const std::optional<ControlRecord> control = ReadControl(files, command, out);
  if (!control) return kRefused;
  const std::string& name = command.parameters.front();
  if (const auto owner = ForeignTreeOwner(files, *control, ::geteuid())) {
    std::fprintf(err,
                 "The universe belongs to user %s; kxkorvex does not put a backup back as root "
                 "on it.\nNothing was changed. Run it as %s, for example: runuser -u %s -- "
                 "kxkorvex --undo %s\n",
                 PrintableName(*owner).c_str(), PrintableName(*owner).c_str(),
                 PrintableName(*owner).c_str(), PrintableName(name).c_str());
    return kRefused;
  }
  const std::optional<UniverseLock> lock =
      LockUniverse(files, *control, UniverseLock::Mode::kExclusive, err);
  if (!lock) return kRefused;
  for (const std::string& line : RecoverInterruptedNight(files, *control)) {
    std::fprintf(out, "%s\n", line.c_str());
  }
  UndoRequest request;
  request.force = command.options.force;
  if (!command.options.generation.empty()) request.to = command.options.generation;
  return UndoNights(files, *control, name, request, out, err);
}

int ListBackupsCommand(FileSystem& files, const KorvexCommandLine& command, std::FILE* out,
                       std::FILE* err) {
  const std::optional<ControlRecord> control = ReadControl(files, command, out);
  if (!control) return kRefused;
  const std::optional<UniverseLock> lock =
      LockUniverse(files, *control, UniverseLock::Mode::kShared, err);
  if (!lock) return kRefused;
  return ListBackups(files, *control, out);
}

int DryRunCommand(FileSystem& files, const KorvexCommandLine& command, Clock& clock, std::FILE* out,
                  std::FILE* err) {
  std::optional<UniverseLock> lock;
  return DryRun(files, command.parameters, clock, out, err, [&](const ControlRecord& control) {
    // Without the sector file's folder there is nothing to hold; the run then stops on the
    // missing file, and the dry run says so.
    if (!FileExists(files, DirectoryOf(SectorFilePath(files, control)))) return true;
    lock = LockUniverse(files, control, UniverseLock::Mode::kShared, err);
    return lock.has_value();
  });
}

}  // namespace kx
