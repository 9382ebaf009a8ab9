// kxkorvex --list-backups: the generations of the backup folder, newest first, each with its date
// and time, the game files its night changed, and what became of it.
#pragma once

#include <cstdio>
#include <ctime>

#include "files/file_system.h"
#include "format/control_record.h"

namespace kx {

// Lists the generations of the backup, the last night first: name, date and time, the files it
// holds, and whether it was taken back or is unfinished, or named from a clock later than `now`.
// Returns 0.
int ListBackups(FileSystem& files, const ControlRecord& control, std::FILE* out,
                std::time_t now = std::time(nullptr));

}  // namespace kx
