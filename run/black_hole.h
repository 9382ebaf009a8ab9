// The black hole: a sector whose warps all lead back to itself, moved in every run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "files/file_system.h"
#include "files/staged_file.h"
#include "format/black_hole_file.h"
#include "format/sector_record.h"
#include "run/run_context.h"

namespace kx {

// Reads the entry of the last run. A missing file reads nothing, and values a short file does
// not hold keep their presets. A file that is there but cannot be opened or read throws
// DosError, before the run has changed anything.
BlackHoleEntry ReadBlackHoleEntry(FileSystem& files, const std::string& path);
// The same, and the file as read (nothing when there is none).
BlackHoleEntry ReadBlackHoleEntry(FileSystem& files, const std::string& path,
                                  std::optional<FileAsRead>& read);

// Rewrites the sector file through the sector file replacement: the black hole named in the
// data file gets its saved slots back, a new sector drawn from 11 to 5000 becomes the black
// hole (slot 1 and every filled slot lead to itself), and the data file is replaced by the new
// entry. The generator is reseeded after each record copied. Throws DosError on a file error
// and Refusal when another program changed the sector file or the data file meanwhile; a
// failure before the sector file is renamed into place leaves both as they were.
void RunBlackHole(RunContext& run);

}  // namespace kx
