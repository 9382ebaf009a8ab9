// What the next maintenance run would do before its first change, answered without opening
// anything for writing: the run stops on it, kxcheck reports it and the dry run shows it first.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "format/control_record.h"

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
  std::string given;     // as the control file joins it, byte for byte, as the screen shows it
  std::string name;      // the same with control bytes escaped, as "KX.ERR" and reports show it
  std::string path;      // host path
  std::string absolute;  // the full path looked at, for messages
  const char* what = "";
  int error = 0;       // errno of the failed test; 0 when the file can be opened
  std::string reason;  // "missing", "a directory", ...; empty when found
  std::string remedy;  // what to do, one sentence or two
  bool found() const { return error == 0; }
};

// Tests the control file as the run opens it. `run_user` is the user the run works as; with
// AccessJudge::kOpen it must be this process's user.
PresenceTest TestControlFile(FileSystem& files, const std::string& control_file, AccessJudge judge,
                             uid_t run_user);

// The run's six presence tests in their order, every one of them tested.
std::vector<PresenceTest> TestRequiredFiles(FileSystem& files, const ControlRecord& control,
                                            AccessJudge judge, uid_t run_user);

// The one line that explains a failed presence test: the full path, the reason and what to do,
// with a word on the directory looked in, or on DOS paths, where either explains it.
std::string PresenceNote(const PresenceTest& test);

// What the journals of the backup folder leave for the next start to finish before it changes
// anything: the run does that first and then goes on; a journal it cannot trust stops it.
struct NightsToFinish {
  std::vector<std::string> runs;   // nights cut off before their end
  std::vector<std::string> undos;  // nights an undo from which was cut off
  std::string error;               // why the journals cannot be used; every run stops on it
  bool closed = false;             // the backup folder is closed to this user (not to the run)
};
NightsToFinish FindNightsToFinish(FileSystem& files, const ControlRecord& control);

// One thing the pre-flight tested, for a report: the file, whether it passed and why not.
struct PreflightResult {
  std::string file;  // the name as the run shows it; empty for the root rule
  std::string path;  // the full path looked at
  std::string what;  // "the sector file", ...; "the universe" for the root rule
  bool passed = true;
  std::string reason;  // why it failed, with what to do; empty when it passed
  bool stops = false;  // the run stops on it before it changes anything
};

// How the run stops on the pre-flight's answer, as the run itself shows it.
struct PreflightStop {
  int exit_code = 1;
  std::vector<std::string> screen;  // the run's screen lines, "FOUND : ..." lines first
  std::string error_file;           // the line "KX.ERR" holds, without its line end; empty: none
  std::string note;                 // the line of where and why, for standard error; may be empty
};

// What the next run would do up to its first change.
struct PreflightAnswer {
  std::optional<std::string> tree_owner;  // root would refuse a tree of this user
  uid_t run_user = 0;                     // the user the run is judged as
  std::vector<PresenceTest> presence;     // the six, in the run's order
  // The run's own refusal of a game file (several lines, the file named), tested only when the
  // six files are there, as the run does.
  std::optional<std::string> refusal;
  // Read for AccessJudge::kAsOwner only: the run reads the journals as it finishes a night.
  NightsToFinish nights;  // a journal that cannot be used stops the run; the rest it finishes
  const PresenceTest* FirstMissing() const;
  bool RunGoesOn() const {
    return !tree_owner && FirstMissing() == nullptr && !refusal && nights.error.empty();
  }
  // Every test in the run's order: the root rule, the six files, the refusal of a game file;
  // the refusal's file is the first name its message quotes.
  std::vector<PreflightResult> Results() const;
  // The screen lines of the presence tests as the run writes them up to its first stop, and
  // the stop itself; no stop when the run goes on. `control_name` is the name given on the
  // command line. A journal that cannot be used is left to the run's own report of it.
  std::vector<std::string> PresenceLines() const;
  std::optional<PreflightStop> Stop(const std::string& control_name) const;
};

// `euid` is the user that asks: root on a tree of another user is refused. With
// AccessJudge::kOpen the files are judged as `euid`, as the run works; with kAsOwner as the
// owner of the sector file's directory, for whom the run works. A game file's name that is a
// link of another user than the run's (and not root) is refused before the first change.
PreflightAnswer Preflight(FileSystem& files, const ControlRecord& control,
                          const std::string& control_file, AccessJudge judge, uid_t euid);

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
// records than `SectorCount`. Returns nothing when the run can go on. Changes nothing; with
// AccessJudge::kAsOwner it opens nothing for writing (the access of `run_user` is judged by the
// kernel's access test or the modes), with kOpen the black-hole data file is opened as the run
// opens it, by this process, which must then be `run_user`.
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
