#include "run/night_commands.h"

#include <charconv>
#include <optional>

#include "common/dos_error.h"
#include "common/presenter.h"
#include "common/screen.h"
#include "common/universe_lock.h"
#include "run/control_file.h"
#include "run/dry_run.h"
#include "run/sector_file.h"
#include "run/undo.h"

namespace kx {
namespace {

constexpr int kRefused = 1;
constexpr char kKeepOption[] = "--keep-backups=";

std::optional<ControlRecord> ReadControl(const KorvexCommand& command, std::FILE* out) {
  TextScreen screen;
  PlainPresenter presenter(out);
  screen.SetListener(&presenter);
  std::optional<ControlRecord> control = ReadControlFile(command.parameters, screen);
  presenter.Finish();
  return control;
}

std::optional<UniverseLock> LockUniverse(const ControlRecord& control, UniverseLock::Mode mode,
                                         std::FILE* err) {
  std::optional<UniverseLock> lock =
      UniverseLock::TryAcquire(UniverseLock::DirectoryOf(SectorFilePath(control)), mode);
  if (!lock) {
    std::fprintf(err,
                 "Another kxkorvex is working on this universe; try again when it has "
                 "finished.\n");
  }
  return lock;
}

}  // namespace

KorvexCommand ParseKorvexCommand(const std::vector<std::string>& arguments) {
  KorvexCommand command;
  for (const std::string& argument : arguments) {
    if (argument == "--undo") {
      command.mode = KorvexCommand::Mode::kUndo;
    } else if (argument == "--dry-run") {
      command.mode = KorvexCommand::Mode::kDryRun;
    } else if (argument == "--force") {
      command.force = true;
    } else if (argument == "--no-backup") {
      command.run.kept_backups = 0;
    } else if (argument.rfind(kKeepOption, 0) == 0) {
      const std::string value = argument.substr(sizeof kKeepOption - 1);
      int count = -1;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
      if (error != std::errc() || end != value.data() + value.size() || count < 0 || count > 999) {
        command.error =
            "--keep-backups takes a number of generations from 0 to 999 (0 keeps "
            "no backup), not '" +
            value + "'.";
      } else {
        command.run.kept_backups = count;
      }
    } else {
      command.parameters.push_back(argument);
    }
  }
  if (command.force && command.mode != KorvexCommand::Mode::kUndo) {
    command.error = "--force belongs to --undo: kxkorvex --undo --force CFG.";
  }
  return command;
}

int UndoCommand(const KorvexCommand& command, std::FILE* out, std::FILE* err) {
  const std::optional<ControlRecord> control = ReadControl(command, out);
  if (!control) return kRefused;
  const std::optional<UniverseLock> lock =
      LockUniverse(*control, UniverseLock::Mode::kExclusive, err);
  if (!lock) return kRefused;
  return UndoLastRun(*control, command.parameters.front(), command.force, out, err);
}

int DryRunCommand(const KorvexCommand& command, Clock& clock, std::FILE* out, std::FILE* err) {
  const std::optional<ControlRecord> control = ReadControl(command, out);
  if (!control) return kRefused;
  const std::optional<UniverseLock> lock = LockUniverse(*control, UniverseLock::Mode::kShared, err);
  if (!lock) return kRefused;
  return DryRun(*control, clock, out, err);
}

}  // namespace kx
