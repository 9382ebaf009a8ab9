// The run's refusals of game files before its first change: names that lead to one file, links
// another user could have planted, files that are not what the run needs, settings that would
// damage the universe, and root on a tree of another user.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "format/control_record.h"
#include "rules/presence_test.h"

namespace kx {

// Looks up, without opening them, the files that the switched-on steps of a run with `control`
// will open: the control file (`control_file`, the name given on the command line), the start
// screen and the bulletin template, the game settings file, the logs and the sector file; with
// the worm hole or the black hole the temporary sector file; with the black hole its data file;
// with PermaWarps the sector file of the current directory and its working copy.
// Returns the message that refuses the run, naming the file, what is wrong and what to do (one
// screen line per line), when two of those names lead to one file (the two logs may; so may
// the sector file under the BBS path and the one PermaWarps reads), when the name of a file the
// run opens there (a game file, a log, the start screen, the bulletin template, the control
// file) is a symbolic link that belongs to a user other than `run_user` and root, or a second
// name (hard link) of a file in a directory that such a user may write, unless the backups of a
// night hold it (the run writes or copies what a link leads to, and follows only its own
// links), when a file that must be there is missing or one
// that is there is not a regular file, when the black-hole data file cannot be opened for
// reading and writing, when the sector file that the worm hole or the black hole rewrites holds
// no records or ends in part of one, or when the sector file that PermaWarps reads holds fewer
// records than `SectorCount`, or when the black hole runs and the data file that the last night
// with a black hole wrote (as its journal names it) keeps a black hole still in the sector file
// while the data file the control file names now holds another entry or none (a renamed
// `BlackHoleFileName`: that sector would never get its warps back). Returns nothing when the
// run can go on. Changes nothing; with
// AccessJudge::kAsOwner it opens nothing for writing (the access of `run_user` is judged by the
// kernel's access test or the modes), with kOpen the black-hole data file is opened as the run
// opens it, by this process, which must then be `run_user`; a journal or file that cannot be
// read then throws (DosError, or Refusal for a journal others could have written), as the run
// reports it.
std::optional<std::string> RefuseGameFiles(FileSystem& files, const ControlRecord& control,
                                           const std::string& control_file, AccessJudge judge,
                                           uid_t run_user);

// The user to run as instead of `euid`, when `euid` is root and a directory the run would create
// files in, a file it would change or replace, or the backup folder belongs to another user;
// nothing otherwise.
std::optional<std::string> ForeignTreeOwner(FileSystem& files, const ControlRecord& control,
                                            uid_t euid);

// The run's two screen lines that refuse root on a tree of `tree_owner`.
std::vector<std::string> RootRefusal(const std::string& tree_owner,
                                     const std::string& control_name);

}  // namespace kx
