// The maintenance run from start to end.
#pragma once

#include <string>
#include <vector>

#include "common/clock.h"
#include "common/screen.h"

namespace kx {

// Runs the maintenance with the program's parameters (without the program's name), in the
// current directory. Returns 0 after a normal run and 1 after a stop that the run reports
// itself (no or a missing control file, a refused control file, a missing required file, a
// game file refused before the first change).
// A failing file operation throws DosError; the files stay as the steps so far left them.
int RunKorvex(const std::vector<std::string>& parameters, TextScreen& screen, Clock& clock);

}  // namespace kx
