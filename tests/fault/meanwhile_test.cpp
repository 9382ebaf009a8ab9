// Another program (the game) writes a game file while a run or an undo works on the files: its
// change is never replaced, and the night's files stay from one night.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/fault/korvex_process.h"
#include "tests/fault/sample_tree.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

class MeanwhileTest : public ::testing::Test {
 protected:
  MeanwhileTest() { WriteSampleTree(bbs_, SampleControl()); }

  ScratchDir scratch_;
  std::string bbs_ = scratch_.path() + "/BBSV6";
};

// An undo that the game interrupted, by writing a file the undo had not put back yet, once left
// the sector file of one night beside the black-hole data file of another: a change the game
// makes while the undo stages what it puts back now makes it refuse with nothing put back, and a
// later undo can still take the night back.
TEST_F(MeanwhileTest, AnUndoThatFindsAFileChangedMeanwhilePutsEverythingBackAsItWas) {
  FaultyFileSystem night(bbs_);
  ASSERT_EQ(RunKorvexInProcess(night, kControlFile).code, 0);
  const Contents after_night = ContentsOf(bbs_);
  FaultPlan game;
  bool played = false;
  const std::string settings = bbs_ + "/" + kSettingsFile;
  game.after_change = [&](const TraceLine& line) {
    // Right after the undo staged the sector file, the game writes its settings in place.
    if (played || line.path.find("undo-new.sector") == std::string::npos) return;
    played = true;
    std::string bytes = ReadFile(settings);
    bytes[0] = static_cast<char>(bytes[0] ^ 1);
    WriteFile(settings, bytes);
  };
  FaultyFileSystem files(bbs_, game);
  const ProcessResult undo = RunUndoInProcess(files, kControlFile);
  ASSERT_TRUE(played);
  EXPECT_EQ(undo.code, 1) << undo.out << undo.err;
  EXPECT_NE(undo.err.find("changed by another program"), std::string::npos) << undo.err;
  const Contents now = ContentsOf(bbs_);
  EXPECT_TRUE(now.at(kSectorFile) == after_night.at(kSectorFile));
  EXPECT_TRUE(now.at(kBlackHoleFile) == after_night.at(kBlackHoleFile));
  EXPECT_TRUE(now.at(kSettingsFile) != after_night.at(kSettingsFile));

  FaultyFileSystem later(bbs_);
  const ProcessResult forced = RunUndoInProcess(later, kControlFile, true);
  EXPECT_EQ(forced.code, 0) << forced.out << forced.err;
}

// The backup is checked as the undo copies it, not only before: a kept file that changes in
// between (a disk that fails, a hand) is not put back.
TEST_F(MeanwhileTest, AKeptFileChangedWhileTheUndoCopiesItIsNotPutBack) {
  FaultyFileSystem night(bbs_);
  ASSERT_EQ(RunKorvexInProcess(night, kControlFile).code, 0);
  const Contents after_night = ContentsOf(bbs_);
  std::string kept;
  for (const auto& entry : std::filesystem::directory_iterator(bbs_ + "/KXBACKUP")) {
    if (entry.is_directory()) kept = entry.path().string() + "/" + kSectorFile;
  }
  ASSERT_TRUE(Exists(kept));
  FaultPlan damage;
  bool damaged = false;
  damage.after_change = [&](const TraceLine& line) {
    if (damaged || line.path.find("undo-new.sector") == std::string::npos) return;
    damaged = true;
    std::string bytes = ReadFile(kept);
    bytes[100] = static_cast<char>(bytes[100] ^ 1);
    WriteFile(kept, bytes);
  };
  FaultyFileSystem files(bbs_, damage);
  const ProcessResult undo = RunUndoInProcess(files, kControlFile);
  ASSERT_TRUE(damaged);
  EXPECT_EQ(undo.code, 1) << undo.out << undo.err;
  EXPECT_NE(undo.err.find("is damaged; nothing was put back"), std::string::npos) << undo.err;
  const Contents now = ContentsOf(bbs_);
  for (const std::string& file : GameFiles()) {
    EXPECT_TRUE(now.at(file) == after_night.at(file)) << file << " was put back";
  }
}

// The game writes a game file after the run's step read it, as the commit begins: the run stops
// before its commit, the game's change stays, and the night's files stay from one night (the
// black hole's sector file with its data file).
TEST_F(MeanwhileTest, AGameFileChangedDuringTheRunStopsItBeforeItsCommit) {
  for (const char* changed : {kSectorFile, kSettingsFile, kBlackHoleFile}) {
    SCOPED_TRACE(changed);
    const std::string bbs = scratch_.path() + "/" + changed + "/BBSV6";
    WriteSampleTree(bbs, SampleControl());
    const Contents before = ContentsOf(bbs);
    const std::string path = bbs + "/" + changed;
    FaultPlan game;
    std::string played;
    game.after_change = [&](const TraceLine& line) {
      // The steps work on staged files; the first change on the disk stages the commit.
      if (!played.empty() || line.path.find("new.sector") == std::string::npos) return;
      played = ReadFile(path);
      played[0] = static_cast<char>(played[0] ^ 1);
      WriteFile(path, played);
    };
    FaultyFileSystem files(bbs, game);
    const ProcessResult run = RunKorvexInProcess(files, kControlFile);
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("was changed by another program"), std::string::npos) << run.err;
    const Contents now = ContentsOf(bbs);
    EXPECT_TRUE(now.at(changed) == played);
    for (const std::string& file : GameFiles()) {
      if (file == changed) continue;
      EXPECT_TRUE(now.at(file) == before.at(file)) << file << " changed";
    }
  }
}

// A driver that loses what a renamed folder holds (fusefat does) once made the commit put in
// place staged files that were gone, and the game's sector and settings files went with them.
// Where such a driver is not known by its mount, the night's folder is still renamed after the
// commit: the night finds its journal missing under the new name and stops with nothing changed.
TEST_F(MeanwhileTest, ACommitWhoseRenamedFolderLostItsFilesChangesNoGameFile) {
  const Contents before = ContentsOf(bbs_);
  FaultPlan lossy;
  bool lost = false;
  lossy.after_change = [&](const TraceLine& line) {
    if (lost || line.op != "rename" || line.path.find("/.night-") == std::string::npos ||
        !std::filesystem::is_directory(bbs_ + "/" + line.second)) {
      return;
    }
    lost = true;
    for (const auto& entry : std::filesystem::directory_iterator(bbs_ + "/" + line.second)) {
      std::filesystem::remove(entry.path());
    }
  };
  FaultyFileSystem files(bbs_, lossy);
  const ProcessResult run = RunKorvexInProcess(files, kControlFile);
  ASSERT_TRUE(lost);
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("lost the files in it"), std::string::npos) << run.err;
  const Contents now = ContentsOf(bbs_);
  for (const char* file : {kSectorFile, kSettingsFile, kBlackHoleFile}) {
    EXPECT_TRUE(now.count(file) == before.count(file) &&
                (now.count(file) == 0 || now.at(file) == before.at(file)))
        << file << " was changed";
  }
}

}  // namespace
}  // namespace kx::test
