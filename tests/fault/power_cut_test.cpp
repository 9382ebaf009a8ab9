// "Done" is on the disk: a run or an undo that ended well loses nothing to a power cut right
// after it (game files, both logs, the backup), and every rename onto a game file stands on a
// flushed file and is itself flushed, by a flush of its directory, before the run ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "files/dos_file.h"
#include "files/file_system.h"
#include "run/undo.h"
#include "tests/fault/korvex_process.h"
#include "tests/fault/sample_tree.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// What `after` lacks or holds otherwise than `before`, and what it has besides; empty when
// nothing. The scratch files (SECTTEMP.D8A and the warp map's working copy) are written whole
// but not flushed: a power cut may take them, and the next run makes them anew.
std::string Differences(const Contents& before, const Contents& after) {
  std::string found;
  for (const auto& [name, content] : before) {
    if (name == "SECTTEMP.D8A" || name == std::string("HVSTWDAT/") + kSectorFile) continue;
    const auto now = after.find(name);
    if (now == after.end()) {
      found += name + " is gone; ";
    } else if (now->second != content) {
      found += name + " went from " + std::to_string(content.size()) + " to " +
               std::to_string(now->second.size()) + " bytes; ";
    }
  }
  for (const auto& [name, content] : after) {
    if (!before.contains(name)) found += name + " came back; ";
  }
  return found;
}

FaultPlan PowerLoss() {
  FaultPlan plan;
  plan.power_loss = true;
  return plan;
}

class PowerCutTest : public ::testing::Test {
 protected:
  PowerCutTest() { WriteSampleTree(bbs_, SampleControl()); }

  ScratchDir scratch_;
  std::string bbs_ = scratch_.path() + "/BBSV6";
};

TEST_F(PowerCutTest, ARunThatEndedLosesNothingToAPowerCut) {
  const Contents before = ContentsOf(bbs_);
  FaultyFileSystem files(bbs_, PowerLoss());
  const ProcessResult run = RunKorvexInProcess(files, kControlFile);
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  const Contents done = ContentsOf(bbs_);
  ASSERT_TRUE(done.at(kSysopLog) != before.at(kSysopLog));
  ASSERT_TRUE(done.at(kUserLog) != before.at(kUserLog));
  files.PowerCut();
  EXPECT_EQ(Differences(done, ContentsOf(bbs_)), "");

  // And the night can still be taken back as it is, without --force.
  FaultyFileSystem later(bbs_);
  const ProcessResult undo = RunUndoInProcess(later, kControlFile);
  EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
  for (const std::string& file : GameFiles()) {
    EXPECT_TRUE(ReadFile(bbs_ + "/" + file) == before.at(file)) << file << " is not put back";
  }
}

TEST_F(PowerCutTest, AnUndoThatEndedLosesNothingToAPowerCut) {
  FaultyFileSystem night(bbs_);
  ASSERT_EQ(RunKorvexInProcess(night, kControlFile).code, 0);
  const Contents before = ContentsOf(bbs_);
  FaultyFileSystem files(bbs_, PowerLoss());
  const ProcessResult undo = RunUndoInProcess(files, kControlFile);
  ASSERT_EQ(undo.code, 0) << undo.out << undo.err;
  const Contents done = ContentsOf(bbs_);
  ASSERT_TRUE(done.at(kSectorFile) != before.at(kSectorFile));
  files.PowerCut();
  EXPECT_EQ(Differences(done, ContentsOf(bbs_)), "");
}

// An undo stopped after any of its changes, by a kill or by a power cut (one that keeps only
// what was flushed, and one that keeps every name change too, as a file system that journals
// its names in order does), and then run again gives back the game files before the night, and
// leaves no staging file: the sysop is never left with a night half taken back. Before that,
// what the next start of any kind finishes first leaves every game file from one night.
TEST_F(PowerCutTest, AnUndoStoppedAfterAnyChangeIsFinishedByTheNextUndo) {
  const Contents before = ContentsOf(bbs_);
  // The night, once for each case: a copy of the tree would not be the files the backup keeps.
  auto night = [](const std::string& bbs) {
    WriteSampleTree(bbs, SampleControl());
    FaultyFileSystem files(bbs);
    return RunKorvexInProcess(files, kControlFile).code;
  };
  ASSERT_EQ(night(scratch_.path() + "/reference"), 0);
  const Contents after_night = ContentsOf(scratch_.path() + "/reference");
  FaultyFileSystem reference(scratch_.path() + "/reference");
  ASSERT_EQ(RunUndoInProcess(reference, kControlFile).code, 0);
  std::vector<std::string> changes;  // change k is changes[k - 1]
  for (const TraceLine& line : reference.trace()) {
    if (line.kind == '+') changes.push_back(line.op + " " + line.path);
  }

  std::mutex mutex;
  std::vector<std::string> failures;
  ParallelFor(3 * static_cast<int>(changes.size()), [&](int i) {
    const int k = i / 3 + 1;
    const bool cut = i % 3 != 0;
    const bool names_at_once = i % 3 == 2;
    const std::string name =
        (cut ? names_at_once ? "cutnames" : "cut" : "kill") + std::to_string(k);
    const std::string bbs = scratch_.path() + "/" + name;
    std::string problem;
    if (night(bbs) != 0) problem += "the night failed; ";
    FaultPlan stop;
    stop.crash_after = k;
    stop.power_loss = cut;
    stop.names_at_once = names_at_once;
    {
      FaultyFileSystem stopped(bbs, stop);
      if (!RunUndoInProcess(stopped, kControlFile).signalled) problem += "was not stopped; ";
    }
    {
      const std::string recovered = bbs + "-recovered";
      fs::copy(bbs, recovered, fs::copy_options::recursive);
      FaultyFileSystem files(recovered);
      RecoverInterruptedNight(files, SampleControl(), ResolveNightPaths(files, SampleControl()));
      bool all_before = true, all_after = true;
      for (const std::string& file : GameFiles()) {
        const std::string content = ReadFile(recovered + "/" + file);
        all_before = all_before && content == before.at(file);
        all_after = all_after && content == after_night.at(file);
      }
      if (!all_before && !all_after) problem += "the files come from two nights; ";
      fs::remove_all(recovered);
    }
    for (const std::string& file : GameFiles()) {
      const std::string content = ReadFile(bbs + "/" + file);
      if (content != before.at(file) && content != after_night.at(file)) {
        problem += file + " is damaged; ";
      }
    }
    // The next undo finishes the work, or finds it finished (and may say so with a refusal).
    FaultyFileSystem again(bbs);
    const ProcessResult next = RunUndoInProcess(again, kControlFile);
    std::string not_back;
    for (const std::string& file : GameFiles()) {
      if (ReadFile(bbs + "/" + file) != before.at(file)) not_back += file + " is not put back; ";
    }
    if (!not_back.empty()) {
      problem += not_back + "the next undo ended with " + std::to_string(next.code) + ": " +
                 next.out + next.err;
    }
    for (const std::string& left : StagingFilesUnder(bbs)) problem += left + " is left; ";
    fs::remove_all(bbs);
    if (!problem.empty()) {
      std::lock_guard lock(mutex);
      failures.push_back(name + " (" + changes[k - 1] + "): " + problem);
    }
  });
  for (size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " stopped undos were not finished";
}

// `path` as the trace names it, made absolute from the BBS directory and without "." parts.
std::string Normal(const std::string& bbs, const std::string& path) {
  std::string normal =
      fs::path(path.starts_with('/') ? path : bbs + "/" + path).lexically_normal().string();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal;
}

TEST_F(PowerCutTest, EveryRenameOntoAGameFileFollowsAFlushOfTheFileAndIsFlushedBeforeTheEnd) {
  FaultyFileSystem files(bbs_);
  ASSERT_EQ(RunKorvexInProcess(files, kControlFile).code, 0);
  const std::vector<TraceLine>& trace = files.trace();
  std::set<std::string> game_files;
  for (const std::string& file : GameFiles()) game_files.insert(Normal(bbs_, file));

  int renames = 0;
  for (size_t i = 0; i < trace.size(); ++i) {
    const TraceLine& rename = trace[i];
    if (rename.kind != '+' || rename.op != "rename") continue;
    const std::string target = Normal(bbs_, rename.second);
    if (!game_files.contains(target)) continue;
    ++renames;
    SCOPED_TRACE(rename.path + " -> " + rename.second);
    // The last call on the renamed file before the rename is a flush, not a write.
    bool flushed = false;
    for (size_t j = i; j-- > 0;) {
      const TraceLine& call = trace[j];
      if (call.inode != rename.inode) continue;
      if (call.op == "write" || call.op == "truncate") break;
      if (call.op == "fsync" && call.second != "pages") {
        flushed = true;
        break;
      }
    }
    EXPECT_TRUE(flushed) << "renamed over a game file before it was flushed";
    bool directory_flushed = false;
    for (size_t j = i + 1; j < trace.size() && !directory_flushed; ++j) {
      directory_flushed = trace[j].op == "fsync" && trace[j].second != "pages" &&
                          Normal(bbs_, trace[j].path) == Normal(bbs_, DirectoryOf(target));
    }
    EXPECT_TRUE(directory_flushed) << "the directory was not flushed after the rename";
  }
  // The night's commit: the sector file, the settings and the black-hole data file, once each.
  EXPECT_GE(renames, 3);
}

}  // namespace
}  // namespace kx::test
