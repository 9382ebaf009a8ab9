// Clean stops on a signal. While a StopSignals lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT only
// note that the program is asked to stop; the program looks at the note at the points where its
// files are consistent and stops there (ThrowIfStopRequested). A second such signal ends the
// program at once, as a kill would: the terminal is put back and the signal's default action
// follows. Signals that a closing terminal session sends together (SIGHUP after SIGHUP, SIGHUP
// and SIGTERM, within half a second of the first) are one request. A signal that is ignored
// when the handlers are installed (nohup) stays ignored.
#pragma once

#include <signal.h>

#include <optional>
#include <string>
#include <string_view>

#include "console/caught_signals.h"

namespace kx {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  std::optional<CaughtSignals> caught_;
};

// The signal that asked the program to stop, or 0.
int StopRequested();
// Forgets a request (for a program that runs more than one job, and for tests).
void ForgetStopRequest();

// The bytes that put the terminal on `fd` back to its plain state, written by a signal handler
// before the program dies of a signal. `fd` -1 forgets them. At most 64 bytes are kept.
void SetTerminalReset(int fd, std::string_view bytes);
// A handler that puts the terminal back and then dies of the signal as if it were not caught;
// a signal that came with a stop already asked for, from one closing session, is let pass, so
// that a program still ending after that stop ends as the first signal asked.
void ResetTerminalAndDie(int signal_number);

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", or "signal N".
std::string SignalName(int signal_number);

// A stop on a signal, thrown at a point where the files are consistent. Not a std::exception,
// so that no handler of errors takes it for one. `line` is what the program says about the
// stop, filled in by whoever knows what the files hold.
struct StopRequest {
  int signal_number;
  std::string point;  // where the work stopped, e.g. "before the black hole"
  std::string line;

  int exit_code() const { return 128 + signal_number; }
};

// Throws StopRequest for `point` when a stop was asked for.
void ThrowIfStopRequested(const std::string& point);

}  // namespace kx
