/*
 * Installs handlers through sigaction and keeps each former action for the destructor to put back.
 */
#include "common/caught_signals.h"

namespace kx {

CaughtSignals::CaughtSignals(std::initializer_list<Catch> catches) {
  replaced_.reserve(catches.size());
  for (const Catch& c : catches) {
    struct sigaction action {};
    action.sa_handler = c.handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    Replaced replaced{c.signal_number, {}};
    // Fills `replaced.action` with the former action, so the entry is stored only afterwards.
    sigaction(c.signal_number, &action, &replaced.action);
    replaced_.push_back(replaced);
  }
}

CaughtSignals::~CaughtSignals() {
  for (const Replaced& r : replaced_) sigaction(r.signal_number, &r.action, nullptr);
}

}  // namespace kx
