// The run tool's presenter for a terminal: the text screen drawn through the terminal's terminfo
// entry, and the choice between it and plain lines for standard output.
#pragma once

#include <memory>

#include "console/presenter.h"
#include "console/screen.h"

namespace kx {

// Draws on the terminal of `fd` through its terminfo entry. Until the program first clears a
// window it prints lines as the plain presenter does; from then on it keeps the terminal equal
// to the model, writing only the cells that changed. Returns nullptr when the terminal has no
// usable entry, so that the caller can fall back to plain output.
std::unique_ptr<Presenter> MakeTerminfoPresenter(const TextScreen& screen, int fd);

// The presenter for the run tool's standard output: the terminfo presenter on a terminal of at
// least 80 by 25, else plain lines. A smaller terminal gets SmallTerminalNotice on standard
// error first: that it is too small, and that the run's lines follow as plain text.
std::unique_ptr<Presenter> MakeRunPresenter(const TextScreen& screen);

}  // namespace kx
