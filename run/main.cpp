// kxkorvex: the unattended maintenance run of the game's universe.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/dos_error.h"
#include "common/presenter.h"
#include "common/screen.h"
#include "run/night_commands.h"
#include "run/run_driver.h"

namespace {

// --undo and --dry-run print plain lines; a file error ends them as it ends a run.
int RunNightCommand(const kx::KorvexCommand& command, kx::Clock& clock) {
  try {
    return command.mode == kx::KorvexCommand::Mode::kUndo
               ? kx::UndoCommand(command, stdout, stderr)
               : kx::DryRunCommand(command, clock, stdout, stderr);
  } catch (const kx::DosError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error.what());
    return error.code();
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "Runtime error %d: out of memory\n", kx::kOutOfMemory);
    return kx::kOutOfMemory;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const kx::KorvexCommand command =
      kx::ParseKorvexCommand(std::vector<std::string>(argv + 1, argv + argc));
  if (!command.error.empty()) {
    std::fprintf(stderr, "kxkorvex: %s\n", command.error.c_str());
    return 1;
  }
  kx::SystemClock clock;
  if (command.mode != kx::KorvexCommand::Mode::kRun) return RunNightCommand(command, clock);

  kx::TextScreen screen;
  const auto presenter = kx::MakeRunPresenter(screen);
  screen.SetListener(presenter.get());
  try {
    const int code = kx::RunKorvex(command.parameters, screen, clock, command.run);
    presenter->Finish();
    return code;
  } catch (const kx::DosError& error) {
    presenter->Finish();
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error.what());
    return error.code();
  } catch (const std::bad_alloc&) {
    presenter->Finish();
    std::fflush(stdout);
    std::fprintf(stderr, "Runtime error %d: out of memory\n", kx::kOutOfMemory);
    return kx::kOutOfMemory;
  }
}
