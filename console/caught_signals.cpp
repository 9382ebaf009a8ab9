#include "console/caught_signals.h"

namespace kx {

CaughtSignals::CaughtSignals(std::initializer_list<Catch> catches, Ignored ignored) {
  replaced_.reserve(catches.size());
  for (const Catch& c : catches) {
    if (ignored == Ignored::kKeep) {
      struct sigaction current {};
      if (sigaction(c.signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
        continue;
    }
    struct sigaction action {};
    action.sa_handler = c.handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    Replaced replaced{c.signal_number, {}};
    sigaction(c.signal_number, &action, &replaced.action);
    replaced_.push_back(replaced);
  }
}

CaughtSignals::~CaughtSignals() {
  // Put back in the reverse order, so that a signal named twice gets its first handler back.
  for (auto r = replaced_.rbegin(); r != replaced_.rend(); ++r)
    sigaction(r->signal_number, &r->action, nullptr);
}

}  // namespace kx
