// The black hole: a sector whose warps all lead back to itself, moved in every run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/black_hole_file.h"
#include "common/file_identity.h"
#include "common/sector_record.h"
#include "run/run_context.h"

namespace kx {

// Reads the entry of the last run. A missing file reads nothing, and values a short file does
// not hold keep their presets. A file that is there but cannot be opened or read throws
// DosError, before the run has changed anything.
BlackHoleEntry ReadBlackHoleEntry(const std::string& path);
// The same, and the identity of the file as read (nothing when there is none).
BlackHoleEntry ReadBlackHoleEntry(const std::string& path, std::optional<FileIdentity>& identity);

// Added to the data file's name, it names the pending record of a black-hole step.
constexpr char kPendingBlackHoleSuffix[] = ".kxpending";

// The host path of the pending record.
std::string PendingBlackHolePath(const ControlRecord& control);

// Completes a black-hole step that a stop cut off between its two renames. While the step
// works, a pending record (PendingBlackHolePath) holds the new entry and the new
// sector file: when the sector file is still that file and holds that black hole, the data file
// is made to name it; in every case the record then goes. Nothing to do without a record; a
// record that kxkorvex did not write throws Refusal. Runs before any step changes the sector
// file, whether or not the black hole is switched on. REQUIRES: the universe lock held.
void CompletePendingBlackHole(const ControlRecord& control);

// Rewrites the sector file through the sector file replacement: the black hole named in the
// data file gets its saved slots back, a new sector drawn from 11 to 5000 becomes the black
// hole (slot 1 and every filled slot lead to itself), and the data file is replaced by the new
// entry. The generator is reseeded after each record copied. Throws DosError on a file error
// and Refusal when another program changed the sector file or the data file meanwhile; a
// failure before the sector file is renamed into place leaves both as they were.
void RunBlackHole(RunContext& run);

}  // namespace kx
