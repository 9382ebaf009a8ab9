// kxkorvex: the unattended maintenance run of the game's universe.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/dos_error.h"
#include "common/presenter.h"
#include "common/screen.h"
#include "common/std_streams.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  kx::OpenClosedStandardStreams();
  const std::vector<std::string> parameters(argv + 1, argv + argc);
  kx::TextScreen screen;
  const auto presenter = kx::MakeRunPresenter(screen);
  screen.SetListener(presenter.get());
  kx::SystemClock clock;
  try {
    const int code = kx::RunKorvex(parameters, screen, clock);
    presenter->Finish();
    return code;
  } catch (const kx::DosError& error) {
    presenter->Finish();
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error.what());
    return error.code();
  } catch (const kx::Refusal& refusal) {
    presenter->Finish();
    std::fflush(stdout);
    std::fprintf(stderr, "kxkorvex: %s\n", refusal.what());
    return kx::kRefusalCode;
  } catch (const std::bad_alloc&) {
    presenter->Finish();
    std::fflush(stdout);
    std::fprintf(stderr, "Runtime error %d: out of memory\n", kx::kOutOfMemory);
    return kx::kOutOfMemory;
  }
}
