// Signal handlers that last as long as a terminal is taken over: installed together, and the
// ones they replaced put back together when they go.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <vector>

namespace kx {

class CaughtSignals {
 public:
  struct Catch {
    int signal_number;
    void (*handler)(int);
  };
  // What becomes of a signal that is ignored when the handlers are installed: a program started
  // under nohup, or in the background by a shell without job control, is meant to go on
  // ignoring it.
  enum class Ignored { kReplace, kKeep };

  // Installs each handler without SA_RESTART, so that a wait for input (poll, read) returns
  // when the signal comes and the program can look at what its handler noted.
  explicit CaughtSignals(std::initializer_list<Catch> catches, Ignored ignored = Ignored::kReplace);
  ~CaughtSignals();
  CaughtSignals(const CaughtSignals&) = delete;
  CaughtSignals& operator=(const CaughtSignals&) = delete;

 private:
  struct Replaced {
    int signal_number;
    struct sigaction action;
  };
  std::vector<Replaced> replaced_;
};

}  // namespace kx
