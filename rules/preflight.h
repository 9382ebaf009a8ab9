// What the next maintenance run would do before its first change, answered without opening
// anything for writing: the run stops on it, kxcheck reports it and the dry run shows it first.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "format/control_record.h"
#include "rules/game_file_refusals.h"
#include "rules/presence_test.h"

namespace kx {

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

}  // namespace kx
