// Makes each file call of a run with every feature on fail in turn (open, read, write, fsync,
// rename; with ENOSPC, EIO and EACCES) and checks that the run reports it in words and in its
// exit code, leaves every game file whole and no staging file behind, and that the next run
// succeeds. The run is driven in the test's own process against FaultyFileSystem, and, where the
// build has the fault shim, as the program in a child process.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>

#include "tests/fault/korvex_process.h"
#include "tests/fault/sample_tree.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

struct Fault {
  std::string op;
  int call;  // the call of `op` that fails, from 1
  int error;
};

// The DOS number a sysop is told for the error.
int ExpectedCode(const Fault& fault) {
  switch (fault.error) {
    case ENOSPC:
      return 101;
    case EACCES:
      return 5;
    default:
      return fault.op == "read" ? 100 : 101;
  }
}

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

class FaultInjectionTest : public ::testing::TestWithParam<RunMode> {
 protected:
  void SetUp() override {
    UseMemoryDisk();
    scratch_.emplace();
  }
  std::optional<ScratchDir> scratch_;
};

// What is wrong with the outcome of a run in which `failed` (the path the shim failed) failed.
// `whole_night` says whether the run left what an undisturbed run leaves.
std::string CheckReport(const Fault& fault, const std::string& failed, const ProcessResult& run,
                        bool whole_night) {
  if (run.signalled) return "ended by signal " + std::to_string(run.code);
  if (failed.empty()) return "the chosen call was never made";
  // The record of how the run ends is never a reason to stop: a failure on it, or on the backup
  // folder as it is written, is passed over, the night done.
  const std::string base = BaseName(failed);
  if (run.code == 0 && (base == "LASTRUN" || base == "LASTRUN.new" || base == "KXBACKUP" ||
                        failed.ends_with("/KXBACKUP/."))) {
    return whole_night ? "" : "a failure on the record of the run changed the night";
  }
  // A bulletin template that vanished after the start is reported on the screen and skipped.
  if (run.code == 0) {
    return fault.op == "open" && BaseName(failed) == "KXKORVEX.IBM" &&
                   run.out.find("NO KORVEX.IBM") != std::string::npos
               ? ""
               : "the failure was not reported (exit 0)";
  }
  // The presence tests report a file they cannot open and stop.
  if (run.code == 1) {
    const bool reported =
        run.out.find("DID NOT FIND :") != std::string::npos ||
        run.out.find("Cannot find Config file!") != std::string::npos ||
        run.out.find("cannot be opened for reading and writing: ") != std::string::npos;
    return fault.op == "open" && reported ? "" : "exit 1 without a reported stop";
  }
  const int code = ExpectedCode(fault);
  if (run.code != code) {
    return "exit " + std::to_string(run.code) + " instead of " + std::to_string(code);
  }
  const std::string report = "Runtime error " + std::to_string(code) + ": ";
  const size_t at = run.err.find(report);
  // A file the night's commit stages is reported as the game file it becomes.
  static const std::map<std::string, std::string> kStaged = {{"new.sector", kSectorFile},
                                                             {"new.settings", kSettingsFile},
                                                             {"new.black-hole", kBlackHoleFile}};
  const auto staged = kStaged.find(BaseName(failed));
  const std::string named = staged != kStaged.end() ? staged->second : BaseName(failed);
  if (at == std::string::npos || run.err.find(named, at) == std::string::npos) {
    return "no report naming " + named + ": " + run.err;
  }
  return "";
}

// Each file the backup of the tree at `root` keeps that still holds what the game file of its
// name holds.
std::string KeptButUnchanged(const std::string& root) {
  const std::string bbs = root + "/BBSV6";
  std::string found;
  if (!std::filesystem::is_directory(bbs + "/KXBACKUP")) return found;
  for (const auto& night : std::filesystem::directory_iterator(bbs + "/KXBACKUP")) {
    if (!night.is_directory()) continue;  // the universe lock's file
    // A committed night cut off by the error keeps its backup: the next start completes it.
    const std::string path = night.path().string() + "/JOURNAL";
    const std::string journal = Exists(path) ? ReadFile(path) : "";
    if (journal.find("\nend ") == std::string::npos) continue;
    for (const auto& kept : std::filesystem::directory_iterator(night.path())) {
      const std::string game = bbs + "/" + kept.path().filename().string();
      if (kept.path().filename() != "JOURNAL" && Exists(game) &&
          ReadFile(game) == ReadFile(kept.path())) {
        found += kept.path().string() + " keeps a file the night did not change; ";
      }
    }
  }
  return found;
}

TEST_P(FaultInjectionTest, EveryFailingCallIsReportedAndLeavesTheGameFilesWhole) {
  const ReferenceRun reference(scratch_->path(), nullptr, GetParam());
  std::vector<Fault> faults;
  const std::pair<char, const char*> calls[] = {
      {'-', "open"}, {'-', "read"}, {'+', "write"}, {'-', "fsync"}, {'+', "rename"}};
  for (const auto& [kind, op] : calls) {
    const int count = reference.Count(kind, op);
    ASSERT_GT(count, 0) << op;
    // Each of the thousands of reads and writes fails with one of the errors in turn; the few
    // opens, flushes and renames fail with each.
    const int errors[] = {ENOSPC, EIO, EACCES};
    for (int call = 1; call <= count; ++call) {
      if (count > 100) {
        faults.push_back({op, call, errors[call % 3]});
      } else {
        for (const int error : errors) faults.push_back({op, call, error});
      }
    }
  }

  std::mutex mutex;
  std::vector<std::string> failures;
  ParallelFor(static_cast<int>(faults.size()), [&](int i) {
    const Fault& fault = faults[i];
    const std::string name =
        fault.op + std::to_string(fault.call) + "e" + std::to_string(fault.error);
    const std::string root = reference.NewCase(name);
    Injection injection;
    injection.fail_op = fault.op;
    injection.fail_at = fault.call;
    injection.fail_errno = fault.error;
    const InjectedRun injected = reference.RunWith(root, injection);
    const ProcessResult& run = injected.result;
    const std::string& failed = injected.failed;
    std::string problem = CheckReport(fault, failed, run, reference.CompareWithRun(root).empty());
    if (!problem.empty()) problem += "; ";
    problem += reference.CheckWhole(root);
    problem += reference.CheckOneNight(root);
    for (const std::string& left : StagingFilesUnder(root)) {
      problem += "staging file left: " + left + "; ";
    }
    // The night keeps only what it changed: a kept file of a game file it did not change would
    // take room that a retry after a full disk needs.
    problem += KeptButUnchanged(root);
    const ProcessResult next = reference.RunWith(root, {}).result;
    if (next.signalled || next.code != 0) {
      problem += "the next run failed (" + std::to_string(next.code) + "): " + next.err + "; ";
    }
    // One black hole, the one the data file names, and no night folder left unfinished.
    problem += OneBlackHole(root + "/BBSV6");
    problem += UnfinishedNights(root + "/BBSV6");
    for (const std::string& left : StagingFilesUnder(root)) {
      problem += "left after the next run: " + left + "; ";
    }
    std::filesystem::remove_all(root);
    if (!problem.empty()) {
      std::lock_guard lock(mutex);
      failures.push_back(name + " (" + failed + "): " + problem);
    }
  });
  for (size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << faults.size() << " faults";
  std::printf("failed %zu calls in turn (open %d, read %d, write %d, fsync %d, rename %d)\n",
              faults.size(), reference.Count('-', "open"), reference.Count('-', "read"),
              reference.Count('+', "write"), reference.Count('-', "fsync"),
              reference.Count('+', "rename"));
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultInjectionTest, RunModes(), RunModeName);

}  // namespace
}  // namespace kx::test
