/*
 * Works out what would stop the next run before its first change and words that answer for
 * different readers. Preflight gathers the facts in a fixed order: tree owner, user to judge by,
 * required files, refusal of a game file, unfinished nights. Results, PresenceLines and Stop then
 * work from the stored answer and look at no files again, so their order does not matter. They
 * share one rule: the first failure in that order is the one that stops the run.
 */
#include "rules/preflight.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "files/dos_error.h"
#include "files/dos_path.h"
#include "files/game_paths.h"
#include "rules/night_journal.h"
#include "rules/run_access.h"

namespace kx {

// The pointer leads into `presence`, so it holds only while the answer lives and that vector is
// left unchanged.
const PresenceTest* PreflightAnswer::FirstMissing() const {
  for (const PresenceTest& test : presence) {
    if (!test.found()) return &test;
  }
  return nullptr;
}

PreflightAnswer Preflight(FileSystem& files, const ControlRecord& control,
                          const std::string& control_file, AccessJudge judge, uid_t euid) {
  PreflightAnswer answer;
  answer.tree_owner = ForeignTreeOwner(files, control, euid);
  // Set before the two tests below, which both judge access for this user.
  answer.run_user = judge == AccessJudge::kOpen
                        ? euid
                        : RunUserOf(files, DirectoryOf(SectorFilePath(files, control)));
  answer.presence = TestRequiredFiles(files, control, judge, answer.run_user);
  if (answer.FirstMissing() == nullptr) {
    answer.refusal = RefuseGameFiles(files, control, control_file, judge, answer.run_user);
  }
  // The run reads the journals itself as it finishes a night, and stops on a failure there.
  if (judge == AccessJudge::kAsOwner) answer.nights = FindNightsToFinish(files, control);
  return answer;
}

NightsToFinish FindNightsToFinish(FileSystem& files, const ControlRecord& c) {
  NightsToFinish nights;
  try {
    // ReadNights returns its whole list before the first round of the loop, so when it throws,
    // `runs` and `undos` are both empty. Passing true brings in the uncommitted nights that the
    // second half of the test below looks for.
    for (const Night& night : ReadNights(files, BackupFolderPath(files, c.BbsPath), true)) {
      // A night without a journal has no recorded end; by the defaults of Night (committed, not
      // ended) it would be listed as cut off.
      if (night.earlier_format) continue;
      // A night never committed changed nothing, unless it holds a black hole's record.
      if ((night.committed && !night.ended) || (!night.committed && night.black_hole)) {
        nights.runs.push_back(night.name);
      }
      // Tested apart from the night's own end, so one night can stand in both lists.
      if (!night.undo_of.empty() && !night.undo_ended) nights.undos.push_back(night.name);
    }
  } catch (const DosError& error) {
    // A user who may only read the tree cannot enter the owner's backup folder; the run, as the
    // owner, can.
    if (error.code() == kAccessDenied && ::geteuid() != 0) {
      // `error` stays empty here, so RunGoesOn does not count this as a stop.
      nights.closed = true;
    } else {
      nights.error = error.what();
    }
  } catch (const std::runtime_error& error) {
    nights.error = error.what();
  }
  return nights;
}

std::vector<PreflightResult> PreflightAnswer::Results() const {
  std::vector<PreflightResult> results;
  if (tree_owner) {
    results.push_back({"", "", "the universe", false,
                       "it belongs to user " + PrintableName(*tree_owner) +
                           ", and kxkorvex does not run as root on it. Run it as " +
                           PrintableName(*tree_owner) + ".",
                       true});
  }
  // At most one result gets `stops`. With no foreign owner and the second and sixth files missing,
  // both are reported as failed, but only the second stops the run, because `stopped` is set right
  // after it is added.
  bool stopped = tree_owner.has_value();
  for (const PresenceTest& test : presence) {
    results.push_back({test.name, test.absolute, test.what, test.found(),
                       test.found() ? "" : test.reason + ". " + test.remedy,
                       !test.found() && !stopped});
    if (!test.found()) stopped = true;
  }
  if (refusal) {
    // The message opens with the name of the file it refuses.
    const std::string first_line = refusal->substr(0, refusal->find('\n'));
    // The first word is a fallback: it would cut a name that holds a blank, so a tested name found
    // in the line replaces it.
    std::string file = first_line.substr(0, first_line.find(' '));
    for (const PresenceTest& test : presence) {
      if (first_line.find(test.name) != std::string::npos) file = test.name;
    }
    results.push_back({file, "", "the game files", false, *refusal, !stopped});
  }
  return results;
}

std::vector<std::string> PreflightAnswer::PresenceLines() const {
  std::vector<std::string> lines;
  for (const PresenceTest& test : presence) {
    if (test.found()) {
      lines.push_back("FOUND : " + test.given);
      continue;
    }
    // The list ends at the first file that fails: with the third of six missing it holds two FOUND
    // lines and this one, even if later files are missing too.
    lines.push_back("DID NOT FIND :" + test.given);
    break;
  }
  return lines;
}

std::optional<PreflightStop> PreflightAnswer::Stop(const std::string& control_name) const {
  PreflightStop stop;
  // A refused tree returns without FOUND lines, and only a missing file fills `error_file` and
  // `note`.
  if (tree_owner) {
    stop.screen = RootRefusal(*tree_owner, control_name);
    return stop;
  }
  stop.screen = PresenceLines();
  if (const PresenceTest* missing = FirstMissing()) {
    stop.error_file = "KXKORVEX.EXE DID NOT FIND :" + missing->name;
    stop.note = PresenceNote(*missing);
    return stop;
  }
  if (refusal) {
    size_t start = 0;
    // Cuts the message at its line ends: "a\nb" gives "a" here and "b" after the loop, and a
    // message without a line end is added whole after it.
    for (size_t end; (end = refusal->find('\n', start)) != std::string::npos; start = end + 1) {
      stop.screen.push_back(refusal->substr(start, end - start));
    }
    stop.screen.push_back(refusal->substr(start));
    return stop;
  }
  return std::nullopt;
}

}  // namespace kx
