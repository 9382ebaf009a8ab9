// Kills kxkorvex with SIGKILL after every change it makes to the disk in a run with every
// feature on, and checks that each game file is whole afterwards and that the next run succeeds;
// and, without PermaWarps (whose second run changes more), that the killed run and the next one
// leave exactly what one undisturbed run leaves. Each test runs in the test's own process against
// FaultyFileSystem, and, where the build has the fault shim, on the program in a child process.
// The same runs stopped by a power cut instead, which loses all that was not flushed, run in the
// test's own process only.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "format/sector_record.h"
#include "tests/fault/korvex_process.h"
#include "tests/fault/sample_tree.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

class CrashTest : public ::testing::TestWithParam<RunMode> {
 protected:
  void SetUp() override {
    UseMemoryDisk();
    scratch_.emplace();
  }
  std::optional<ScratchDir> scratch_;
};

// How a run is stopped: killed, or by a power cut that loses what was not flushed.
enum class Stop { kKill, kPowerCut };

// Kills the run on `reference`'s tree after each change it makes, and once more halfway through
// each write, and checks the tree after each kill and after the next, undisturbed run; with
// `as_one_run`, the next run must leave the game files as the undisturbed run did. With
// kPowerCut the power goes instead after each change (a torn write adds nothing to that).
void KillAfterEveryChange(const ReferenceRun& reference, int sectors, bool as_one_run = false,
                          Stop stop = Stop::kKill) {
  const int changes = reference.changes();
  // The night's commit renames its folder, the sector, settings and black-hole files and the
  // two scratch files into place.
  ASSERT_GE(reference.Count('+', "rename"), 5);

  std::vector<std::string> change_ops;  // change k is change_ops[k - 1]
  for (const TraceLine& line : reference.trace()) {
    if (line.kind == '+') change_ops.push_back(line.op + " " + line.path);
  }

  std::mutex mutex;
  std::vector<std::string> failures;
  // Case 2k - 1 kills after change k; case 2k makes change k, when a write, write only half.
  ParallelFor(2 * changes, [&](int i) {
    const int k = i / 2 + 1;
    const bool torn = i % 2 == 1;
    if (torn && (stop == Stop::kPowerCut || !change_ops[k - 1].starts_with("write"))) return;
    const std::string name =
        (stop == Stop::kPowerCut ? "cut" : "kill") + std::to_string(k) + (torn ? "torn" : "");
    const std::string root = reference.NewCase(name);
    Injection kill;
    kill.crash_after = k;
    kill.torn = torn;
    kill.power_loss = stop == Stop::kPowerCut;
    std::string problem;
    const ProcessResult killed = reference.RunWith(root, kill).result;
    if (!killed.signalled || killed.code != SIGKILL) {
      problem = "was not killed (exit " + std::to_string(killed.code) + "); ";
    }
    problem += reference.CheckWhole(root);
    problem += reference.CheckLogsFollowFiles(root);
    // Whatever the stop left, an undo in a copy of the tree gives back the files as they were
    // before the night: the night's backup is on the disk before its first change, and a night
    // that changed nothing leaves none (the undo then has nothing to put back).
    const std::string undone = root + "-undo";
    std::filesystem::copy(root, undone, std::filesystem::copy_options::recursive);
    const ProcessResult undo = reference.Undo(undone);
    if (undo.code != 0 && undo.err.find("There is no backup to put back") == std::string::npos) {
      problem += "the undo failed (" + std::to_string(undo.code) + "): " + undo.err + "; ";
    }
    problem += reference.CompareWithTemplate(undone);
    std::filesystem::remove_all(undone);
    const ProcessResult next = reference.RunWith(root, {}).result;
    if (next.signalled || next.code != 0) {
      problem += "the next run failed (" + std::to_string(next.code) + "): " + next.err + "; ";
    }
    for (const std::string& left : StagingFilesUnder(root)) {
      problem += "staging file left after the next run: " + left + "; ";
    }
    // One black hole, no night left unfinished, and the stopped night's lines in the sysop log
    // once at most: the next run's own are the second.
    problem += OneBlackHole(root + "/BBSV6");
    problem += UnfinishedNights(root + "/BBSV6");
    const std::string log = ReadFile(root + "/BBSV6/" + kSysopLog);
    size_t ends = 0;
    for (size_t at = log.find("Korvex Done"); at != std::string::npos;
         at = log.find("Korvex Done", at + 1)) {
      ++ends;
    }
    if (ends > 2) problem += "a night's lines were appended to the sysop log twice; ";
    if (as_one_run) problem += reference.CompareWithRun(root);
    const std::string sector_file = root + "/BBSV6/" + kSectorFile;
    if (!Exists(sector_file) ||
        ReadFile(sector_file).size() != static_cast<size_t>(sectors) * kSectorRecordSize) {
      problem += "the next run left no sector file or one of another size; ";
    }
    std::filesystem::remove_all(root);
    if (!problem.empty()) {
      std::lock_guard lock(mutex);
      failures.push_back(name + " (" + change_ops[k - 1] + "): " + problem);
    }
  });
  for (size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " stops left damage";
  if (stop == Stop::kPowerCut) {
    std::printf("cut the power after each of the run's %d changes\n", changes);
  } else {
    std::printf(
        "killed the run after each of its %d changes, and once more in each of its %d writes\n",
        changes, reference.Count('+', "write"));
  }
}

// All 5000 sectors, so that the drawn black hole has a record; without PermaWarps.
constexpr int kFullSectors = 5000;

ReferenceRun FullUniverseRun(const std::string& base, RunMode mode) {
  return ReferenceRun(
      base,
      [](const std::string& root) {
        ControlRecord control = SampleControl();
        control.PermaWarpsOn = 0;
        control.SectorCount = kFullSectors;
        WriteSampleTree(root + "/BBSV6", control, kFullSectors);
      },
      mode);
}

TEST_P(CrashTest, KilledAfterAnyChangeLeavesEveryGameFileWholeAndTheNextRunSucceeds) {
  KillAfterEveryChange(ReferenceRun(scratch_->path(), nullptr, GetParam()), kSampleSectors);
}

// A run killed between the black hole's two renames once left the new black hole unrecorded:
// the next run saved its self-warps as the sector's own, and the sector stayed a dead end.
TEST_P(CrashTest, KilledAnywhereThenRunAgainLeavesWhatOneRunLeaves) {
  KillAfterEveryChange(FullUniverseRun(scratch_->path(), GetParam()), kFullSectors, true);
}

// A power cut needs the fake disk: these run in the test's own process only.
class PowerCutCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseMemoryDisk();
    scratch_.emplace();
  }
  std::optional<ScratchDir> scratch_;
};

TEST_F(PowerCutCrashTest, PowerCutAfterAnyChangeLeavesEveryGameFileWholeAndTheNextRunSucceeds) {
  KillAfterEveryChange(ReferenceRun(scratch_->path(), nullptr, RunMode::kInProcess), kSampleSectors,
                       false, Stop::kPowerCut);
}

TEST_F(PowerCutCrashTest, PowerCutAnywhereThenRunAgainLeavesWhatOneRunLeaves) {
  KillAfterEveryChange(FullUniverseRun(scratch_->path(), RunMode::kInProcess), kFullSectors, true,
                       Stop::kPowerCut);
}

// On a disk that keeps no modes, owners or hard links (FAT, exFAT), where each change of mode
// fails and every backup is a copy: the lock once failed every run there.
using DosDiskCrashTest = PowerCutCrashTest;

TEST_F(DosDiskCrashTest, KilledAfterAnyChangeOnADiskWithoutModesOrLinks) {
  KillAfterEveryChange(ReferenceRun(scratch_->path(), nullptr, RunMode::kInProcess, ENOSYS),
                       kSampleSectors);
}

// And on FAT through fusefat, which loses the files of a folder it renames: every night stays
// in its folder under its private name, committed by its journal's rename alone.
TEST_F(DosDiskCrashTest, KilledAfterAnyChangeOnADiskThatLosesRenamedFolders) {
  KillAfterEveryChange(
      ReferenceRun(scratch_->path(), nullptr, RunMode::kInProcess, ENOSYS, /*fusefat=*/true),
      kSampleSectors);
}

// The same on the tree of the sample tool: a first run, without a black-hole data file.
TEST_P(CrashTest, KilledAfterAnyChangeOfAFirstRunOnTheSampleTree) {
  if (SampleToolBinary().empty()) GTEST_SKIP() << "no kxsample in this build";
  const ReferenceRun reference(
      scratch_->path(),
      [](const std::string& root) {
        const std::string command = SampleToolBinary() + " " + root + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
      },
      GetParam());
  const size_t size = ReadFile(scratch_->path() + "/template/BBSV6/" + kSectorFile).size();
  KillAfterEveryChange(reference, static_cast<int>(size / kSectorRecordSize));
}

INSTANTIATE_TEST_SUITE_P(Runs, CrashTest, RunModes(), RunModeName);

}  // namespace
}  // namespace kx::test
