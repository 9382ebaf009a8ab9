// The look at the game's files that the run takes before it changes or creates anything.
#pragma once

#include <optional>
#include <string>

#include "common/control_record.h"
#include "common/file_system.h"

namespace kx {

// Looks up, without opening them, the files that the switched-on steps of a run with `control`
// will open: the control file (`control_file`, the name given on the command line), the start
// screen and the bulletin template, the game settings file, the logs and the sector file; with
// the worm hole or the black hole the temporary sector file; with the black hole its data file;
// with PermaWarps the sector file of the current directory and its working copy.
// Returns the message that refuses the run, naming the file, what is wrong and what to do (one
// screen line per line), when two of those names lead to one file (the two logs may; so may
// the sector file under the BBS path and the one PermaWarps reads), when a file that must be
// there is missing or one that is there is not a regular file, when the black-hole data file
// cannot be opened for reading and writing, when the sector file that the worm hole or the
// black hole rewrites holds no records or ends in part of one, or when the sector file that
// PermaWarps reads holds fewer records than `SectorCount`. Returns nothing when the run can go
// on. Changes nothing.
std::optional<std::string> RefuseGameFiles(FileSystem& files, const ControlRecord& control,
                                           const std::string& control_file);

}  // namespace kx
