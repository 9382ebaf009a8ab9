// Reading the game's files for the health report. Every file is opened for reading only; none
// is ever written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "format/settings_record.h"
#include "report/warp_analysis.h"

namespace kx {

// The seven 16-bit words at offsets 43 to 55 of a sector record: word 0 is the hole features'
// slot 1 (offset 43), words 1 to 6 are the warp map's slots 1 to 6 (offsets 45 to 55), so the
// hole features' slot k is word k - 1. Together they cover every warp the run can change.
using WarpWords = std::array<int16_t, 7>;

WarpList MapWarps(const WarpWords& words);   // slots at offsets 45 to 55
WarpList HoleWarps(const WarpWords& words);  // slots at offsets 43 to 53

struct SectorFileWarps {
  std::vector<WarpWords> records;  // one for every whole 91-byte record, sector 1 first
  int64_t trailing_bytes = 0;      // bytes of a partial record at the end
};

// Reads the warps of every record of a sector file (a host path). Throws DosError when the file
// cannot be opened or read, is no regular file or is far too large for a sector file.
SectorFileWarps ReadSectorFileWarps(FileSystem& files, const std::string& path);

// The same, or nothing when the file does not exist (a name that leads nowhere).
std::optional<SectorFileWarps> ReadOptionalSectorFileWarps(FileSystem& files,
                                                           const std::string& path);

// The black-hole data file: up to seven 16-bit values, the sector and its six saved slots.
struct BlackHoleData {
  int values_read = 0;  // 0 to 7; a file of fewer than 14 bytes is short
  std::array<int16_t, 7> values{};
};

// Reads the black-hole data file, or nothing when it does not exist (the run then starts its
// first black hole). Throws DosError when it is there but cannot be read: the run stops at
// the black hole step on such a file.
std::optional<BlackHoleData> ReadBlackHoleData(FileSystem& files, const std::string& path);

// Reads the first record of the game settings file. Throws DosError when the file cannot be
// opened or read, is no regular file, or holds fewer than 153 bytes (a disk read error, as the
// run meets it).
SettingsRecord ReadSettingsRecord(FileSystem& files, const std::string& path);

}  // namespace kx
