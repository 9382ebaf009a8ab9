// The activity bulletin appended to the players' log: the sysop's template "KXKORVEX.IBM" with
// a mark for every feature that is on, the number of PermaWarps rewarps and a bar that grows
// with that number.
#pragma once

#include <string>
#include <string_view>

#include "format/control_record.h"
#include "run/run_context.h"

namespace kx {

constexpr char kBulletinMark = static_cast<char>(251);
constexpr char kBulletinBarCell = static_cast<char>(178);

// Returns template line `line_number` (from 1) with the marks, rewarp digits and bar cells that
// belong on it and whose flags are on. A character is only ever replaced: a position beyond the
// end of the line is left out, so the result always has the template line's length.
std::string PatchBulletinLine(std::string_view line, int line_number, const ControlRecord& control);

// Copies the template from the current directory into the user log line for line, each line
// patched; a feature that `run.skipped_features` names is marked as off. A template that cannot be
// opened for reading and writing is reported on the screen and the bulletin is skipped. A failing
// read or write throws DosError. REQUIRES: run.user_log is open.
void AppendBulletin(RunContext& run);

}  // namespace kx
