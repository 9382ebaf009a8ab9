#include "console/stop_request.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

#include "console/clock.h"

namespace kx {
namespace {

volatile sig_atomic_t g_stop_signal = 0;
// When the first signal came, in milliseconds of the monotonic clock.
std::atomic<int64_t> g_stop_time{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "read and written by signal handlers");

// How close together the signals of one event come: a closing terminal session sends them
// within milliseconds, a sysop who means a second one sends it later.
constexpr int64_t kOneEventMilliseconds = 500;

// What ResetTerminalAndDie writes: set before any handler may need it.
std::array<char, 64> g_reset_sequence{};
volatile sig_atomic_t g_reset_length = 0;
volatile sig_atomic_t g_reset_fd = -1;

// Whether `next` is one more signal of the event that sent `first`: a closed window's session
// hangs up the line (the shell passes its SIGHUP on, and the kernel sends its own as the shell
// ends), and a logout or shutdown sends SIGTERM with the SIGHUP.
bool SameClosingSession(int first, int next) {
  return (first == SIGHUP && (next == SIGHUP || next == SIGTERM)) ||
         (first == SIGTERM && next == SIGHUP);
}

// Whether `signal_number` came with the stop already asked for, from one closing session.
bool PartOfTheStopAskedFor(int signal_number) {
  return g_stop_signal != 0 && SameClosingSession(g_stop_signal, signal_number) &&
         MonotonicMilliseconds() - g_stop_time.load() < kOneEventMilliseconds;
}

// The first signal asks for a stop; a second one ends the program now, unless it came with the
// first from one closing session.
void NoteStop(int signal_number) {
  if (PartOfTheStopAskedFor(signal_number)) return;
  if (g_stop_signal != 0) ResetTerminalAndDie(signal_number);
  g_stop_time = MonotonicMilliseconds();
  g_stop_signal = signal_number;
}

}  // namespace

StopSignals::StopSignals() {
  caught_.emplace(
      std::initializer_list<CaughtSignals::Catch>{
          {SIGINT, NoteStop}, {SIGTERM, NoteStop}, {SIGHUP, NoteStop}, {SIGQUIT, NoteStop}},
      CaughtSignals::Ignored::kKeep);
}

StopSignals::~StopSignals() = default;

int StopRequested() { return g_stop_signal; }

void ForgetStopRequest() { g_stop_signal = 0; }

void SetTerminalReset(int fd, std::string_view bytes) {
  g_reset_fd = -1;
  const size_t length = std::min(bytes.size(), g_reset_sequence.size());
  std::copy_n(bytes.begin(), length, g_reset_sequence.begin());
  g_reset_length = static_cast<sig_atomic_t>(length);
  g_reset_fd = fd;
}

void ResetTerminalAndDie(int signal_number) {
  // The rest of a closing session's signals may come after the stop was handled and the run's
  // own handlers are gone: the program is already ending as the first one asked.
  if (PartOfTheStopAskedFor(signal_number)) return;
  if (g_reset_fd >= 0) {
    (void)!::write(g_reset_fd, g_reset_sequence.data(), static_cast<size_t>(g_reset_length));
  }
  ::signal(signal_number, SIG_DFL);
  // Blocked until this handler returns: then the default action ends the program.
  ::raise(signal_number);
}

std::string SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

void ThrowIfStopRequested(const std::string& point) {
  if (const int signal_number = StopRequested()) throw StopRequest{signal_number, point, ""};
}

}  // namespace kx
