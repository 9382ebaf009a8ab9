// What the next maintenance run would do before its first change, answered without opening
// anything for writing: the run stops on it, kxcheck reports it and the dry run shows it first.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "common/control_record.h"
#include "common/file_system.h"

namespace kx {

// How a presence test judges a file that is there.
enum class AccessJudge {
  // Opens it for reading and writing as this process, as the run does.
  kOpen,
  // As the file's owner, without opening it: for a report that may only read the tree.
  kAsOwner,
};

// One file that must be there, tested.
struct PresenceTest {
  std::string name;      // as the control file joins it, as the run's screen shows it
  std::string path;      // host path
  std::string absolute;  // the full path looked at, for messages
  const char* what = "";
  int error = 0;       // errno of the failed test; 0 when the file can be opened
  std::string reason;  // "missing", "a directory", ...; empty when found
  std::string remedy;  // what to do, one sentence or two
  bool found() const { return error == 0; }
};

// Tests the control file as the run opens it.
PresenceTest TestControlFile(FileSystem& files, const std::string& control_file, AccessJudge judge);

// The run's six presence tests in their order, every one of them tested.
std::vector<PresenceTest> TestRequiredFiles(FileSystem& files, const ControlRecord& control,
                                            AccessJudge judge);

// The one line that explains a failed presence test: the full path, the reason and what to do,
// with a word on the directory looked in, or on DOS paths, where either explains it.
std::string PresenceNote(const PresenceTest& test);

// What the next run would do up to its first change.
struct PreflightAnswer {
  std::optional<std::string> tree_owner;  // root would refuse a tree of this user
  std::vector<PresenceTest> presence;     // the six, in the run's order
  // The run's own refusal of a game file (several lines, the file named), tested only when the
  // six files are there, as the run does.
  std::optional<std::string> refusal;
  const PresenceTest* FirstMissing() const;
  bool RunGoesOn() const { return !tree_owner && FirstMissing() == nullptr && !refusal; }
};

// `run_user` is the user the run works as: a game file's name that is a link of another user
// (not root) is refused before the first change.
PreflightAnswer Preflight(FileSystem& files, const ControlRecord& control,
                          const std::string& control_file, AccessJudge judge, uid_t run_user);

// Looks up, without opening them, the files that the switched-on steps of a run with `control`
// will open: the control file (`control_file`, the name given on the command line), the start
// screen and the bulletin template, the game settings file, the logs and the sector file; with
// the worm hole or the black hole the temporary sector file; with the black hole its data file;
// with PermaWarps the sector file of the current directory and its working copy.
// Returns the message that refuses the run, naming the file, what is wrong and what to do (one
// screen line per line), when two of those names lead to one file (the two logs may; so may
// the sector file under the BBS path and the one PermaWarps reads), when a game file's name is
// a link that belongs to a user other than `run_user` and root (the run rewrites what a link
// leads to, and follows only its own links), when a file that must be there is missing or one
// that is there is not a regular file, when the black-hole data file cannot be opened for
// reading and writing, when the sector file that the worm hole or the black hole rewrites holds
// no records or ends in part of one, or when the sector file that PermaWarps reads holds fewer
// records than `SectorCount`. Returns nothing when the run can go on. Changes nothing.
std::optional<std::string> RefuseGameFiles(FileSystem& files, const ControlRecord& control,
                                           const std::string& control_file, uid_t run_user);

// The user to run as instead of `euid`, when `euid` is root and a directory the run would create
// files in belongs to another user; nothing otherwise.
std::optional<std::string> ForeignTreeOwner(FileSystem& files, const ControlRecord& control,
                                            uid_t euid);

// The name of user `uid`, or its number when it has none.
std::string UserNameOf(uid_t uid);

}  // namespace kx
