// kxkorvex: the unattended maintenance run of the game's universe.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/cp437_output.h"
#include "console/option_parser.h"
#include "console/presenter.h"
#include "console/screen.h"
#include "console/std_streams.h"
#include "console/stop_request.h"
#include "files/dos_error.h"
#include "files/file_system.h"
#include "run/korvex_command_line.h"
#include "run/night_commands.h"
#include "run/run_driver.h"
#include "run/terminfo_presenter.h"

namespace {

// Runs `work` and turns a stop into its report on standard error and its exit code; the names
// in a report are shown in the form the stream takes. `finish`
// is given the code first, so that the screen is left before the report is printed.
template <typename Work, typename Finish>
int Guarded(Work work, Finish finish) {
  try {
    return finish(work());
  } catch (const kx::DosError& error) {
    finish(error.code());
    kx::WriteMessage(stderr, std::string(error.what()) + "\n");
    return error.code();
  } catch (const kx::Refusal& refusal) {
    finish(kx::kRefusalCode);
    kx::WriteMessage(stderr, std::string("kxkorvex: ").append(refusal.what()).append("\n"));
    return kx::kRefusalCode;
  } catch (const kx::StopRequest& stop) {
    finish(stop.exit_code());
    kx::WriteMessage(stderr, stop.line + "\n");
    return stop.exit_code();
  } catch (const std::bad_alloc&) {
    finish(kx::kOutOfMemory);
    std::fprintf(stderr, "Runtime error %d: out of memory\n", kx::kOutOfMemory);
    return kx::kOutOfMemory;
  }
}

// Runs the command and returns its exit code. Without a control file, the run's own words on
// that are followed by the way to the usage.
int Korvex(const kx::KorvexCommandLine& command);

}  // namespace

int main(int argc, char** argv) {
  kx::OpenClosedStandardStreams();
  const kx::KorvexCommandLine command =
      kx::ParseKorvexCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  const std::string usage = kx::KorvexUsage();
  if (const auto code = kx::AnswerCommandLine(
          {"kxkorvex", usage, command.error, command.options.help, command.options.version}, stdout,
          stderr)) {
    return *code;
  }
  const int code = Korvex(command);
  if (command.parameters.empty()) std::fputs(kx::HelpHint("kxkorvex").c_str(), stderr);
  return code;
}

namespace {

int Korvex(const kx::KorvexCommandLine& command) {
  // A key on the terminal ends a repair pause early.
  kx::SystemClock clock(::isatty(STDIN_FILENO) ? STDIN_FILENO : -1);
  kx::FileSystem& files = kx::RealFileSystem();
  // --undo and --dry-run print plain lines; a file error ends them as it ends a run.
  if (command.options.undo || command.options.dry_run || command.options.list_backups) {
    return Guarded(
        [&] {
          if (command.options.list_backups)
            return kx::ListBackupsCommand(files, command, stdout, stderr);
          return command.options.undo ? kx::UndoCommand(files, command, stdout, stderr)
                                      : kx::DryRunCommand(files, command, clock, stdout, stderr);
        },
        [](int code) {
          std::fflush(stdout);
          return code;
        });
  }

  kx::TextScreen screen;
  std::unique_ptr<kx::Presenter> presenter = kx::MakeRunPresenter(screen);
  kx::HeldPresenter* held = nullptr;
  if (command.options.quiet) {
    auto quiet = std::make_unique<kx::HeldPresenter>(std::move(presenter));
    held = quiet.get();
    presenter = std::move(quiet);
  }
  screen.SetListener(presenter.get());
  // A resize during a repair pause draws the screen again at once.
  clock.SetWakeHandler([&presenter] { presenter->Poll(); });
  // The repair pause is for someone who sees its alert: there is none without a terminal, where
  // a night's run under cron would otherwise sleep 50 seconds a repair holding the universe.
  kx::ClockWithoutPauses unwatched_clock(clock);
  const bool watched = ::isatty(STDOUT_FILENO) && !command.options.no_pause;
  kx::Clock& run_clock = watched ? static_cast<kx::Clock&>(clock) : unwatched_clock;
  // A quiet run shows everything after all when it did not end well.
  auto finish = [&](int code) {
    if (held != nullptr && code != 0) held->Release();
    presenter->Finish();
    std::fflush(stdout);
    return code;
  };
  // Why a stop the run reports itself came, after the screen's lines.
  std::string stop_note;
  const int code = Guarded(
      [&] {
        return kx::RunKorvex(
            files, command.parameters, screen, run_clock,
            {.kept_backups = command.options.kept_backups, .stop_note = &stop_note});
      },
      finish);
  if (!stop_note.empty())
    kx::WriteMessage(stderr, std::string("kxkorvex: ").append(stop_note).append("\n"));
  return code;
}

}  // namespace
