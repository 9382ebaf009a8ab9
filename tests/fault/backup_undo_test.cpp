// The run's backup, --undo and --dry-run, run as the sysop runs them: the kxkorvex program on
// the sample tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "files/dos_error.h"
#include "files/game_paths.h"
#include "format/bytes.h"
#include "format/sector_record.h"
#include "rules/universe_lock.h"
#include "run/korvex_command_line.h"
#include "run/night_commands.h"
#include "run/night_transaction.h"
#include "tests/fake_clock.h"
#include "tests/fault/korvex_process.h"
#include "tests/fault/sample_tree.h"
#include "tests/faulty_file_system.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Every file and folder of a tree with what a change would show: its bytes and its times.
struct Entry {
  std::string bytes;
  int64_t mtime_ns;
  int64_t ctime_ns;
  mode_t mode;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot Take(const std::string& root) {
  Snapshot snapshot;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat st;
    EXPECT_EQ(::lstat(item.path().c_str(), &st), 0);
    Entry entry{item.is_regular_file() ? ReadFile(item.path()) : "",
                st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec, st.st_mode};
    snapshot[fs::relative(item.path(), root).string()] = entry;
  }
  return snapshot;
}

class BackupUndoTest : public ::testing::Test {
 protected:
  BackupUndoTest() { WriteTree(); }

  // The sample tree with its warps outside the universe repaired, so that a run shows no alert
  // and does not pause for it.
  void WriteTree() {
    WriteSampleTree(bbs_, SampleControl());
    std::vector<uint8_t> sectors = SampleSectorFile();
    for (size_t at = 0; at + kSectorRecordSize <= sectors.size(); at += kSectorRecordSize) {
      for (int slot = 1; slot <= kWarpSlots; ++slot) {
        uint8_t* warp = &sectors[at + kMapSlots.OffsetOf(slot)];
        if (Get16(warp) < 0 || Get16(warp) > kSampleSectors) Put16(warp, 1);
      }
    }
    WriteBytes(bbs_ + "/" + kSectorFile, sectors);
  }

  ProcessResult Korvex(const std::vector<std::string>& options,
                       const std::map<std::string, std::string>& shim_env = {},
                       bool preload = false) {
    std::vector<std::string> arguments = options;
    arguments.push_back(kControlFile);
    return RunKorvexProcess(bbs_, bbs_, arguments, shim_env, preload);
  }
  std::string Game(const char* name) const { return ReadFile(bbs_ + "/" + name); }
  std::vector<std::string> Generations() const {
    std::vector<std::string> names;
    for (const Night& night : ReadNights(RealFileSystem(), bbs_ + "/KXBACKUP"))
      names.push_back(night.name);
    return names;
  }

  ScratchDir scratch_;
  std::string bbs_ = scratch_.path() + "/BBS";
};

TEST_F(BackupUndoTest, UndoGivesBackTheGameFilesOnceAndLogsIt) {
  const std::string sectors = Game(kSectorFile), settings = Game(kSettingsFile),
                    black_hole = Game(kBlackHoleFile);
  const ProcessResult run = Korvex({});
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_NE(Game(kSectorFile), sectors);
  ASSERT_EQ(Generations().size(), 1u);

  const ProcessResult undo = Korvex({"--undo"});
  EXPECT_EQ(undo.code, 0) << undo.err;
  EXPECT_NE(undo.out.find("Put back the backup of the run of "), std::string::npos) << undo.out;
  EXPECT_EQ(Game(kSectorFile), sectors);
  EXPECT_EQ(Game(kSettingsFile), settings);
  EXPECT_EQ(Game(kBlackHoleFile), black_hole);
  const std::string log = Game(kSysopLog);
  EXPECT_NE(log.find("Korvex Undo : put back the backup of "), std::string::npos);

  // A generation that was put back is not put back again.
  const Snapshot before = Take(bbs_);
  const ProcessResult again = Korvex({"--undo"});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("has been put back already"), std::string::npos) << again.err;
  EXPECT_EQ(Take(bbs_), before);
}

TEST_F(BackupUndoTest, UndoRefusesWhenTheGameChangedAFileUnlessForced) {
  ASSERT_EQ(Korvex({}).code, 0);
  std::string played = Game(kSectorFile);
  played[100] = static_cast<char>(played[100] ^ 0x55);  // a player's move, written in place
  WriteFile(bbs_ + "/" + kSectorFile, played);
  const std::string log = Game(kSysopLog);

  const ProcessResult refused = Korvex({"--undo"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find(std::string(kSectorFile) + " has changed since the run of"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("kxkorvex --undo --force"), std::string::npos) << refused.err;
  EXPECT_EQ(Game(kSectorFile), played);
  EXPECT_EQ(Game(kSysopLog), log);

  const ProcessResult forced = Korvex({"--undo", "--force"});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_NE(forced.out.find("those changes are lost"), std::string::npos) << forced.out;
  EXPECT_NE(Game(kSectorFile), played);
}

// A run killed before its end once left no record of how it left the files, and only --force
// put the backup back: the undo now first ends the night from how its files stand.
TEST_F(BackupUndoTest, UndoOfAKilledRunEndsItsNightFirst) {
  const std::string sectors = Game(kSectorFile);
  ASSERT_EQ(Korvex({}).code, 0);
  // The night's end is the journal's last line; a run killed after its commit never wrote it.
  const std::string journal = bbs_ + "/KXBACKUP/" + Generations().back() + "/JOURNAL";
  std::string text = ReadFile(journal);
  text.erase(text.rfind("\nend ") + 1);
  WriteFile(journal, text);
  const ProcessResult undo = Korvex({"--undo"});
  EXPECT_EQ(undo.code, 0) << undo.err;
  EXPECT_NE(undo.out.find("was cut off"), std::string::npos) << undo.out;
  EXPECT_EQ(Game(kSectorFile), sectors);
}

TEST_F(BackupUndoTest, UndoWithoutAGenerationRefuses) {
  const Snapshot before = Take(bbs_);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--undo"}, std::vector<std::string>{"--undo", "--force"}}) {
    const ProcessResult undo = Korvex(options);
    EXPECT_EQ(undo.code, 1);
    EXPECT_NE(undo.err.find("There is no backup to put back"), std::string::npos) << undo.err;
  }
  ASSERT_EQ(Korvex({"--no-backup"}).code, 0);
  // The folder holds the universe lock and nothing else.
  EXPECT_EQ(Take(bbs_ + "/KXBACKUP").size(), 1u);
  EXPECT_TRUE(Exists(bbs_ + "/KXBACKUP/kxkorvex.lock"));
  EXPECT_EQ(Korvex({"--undo"}).code, 1);
}

// An undo or a dry run while a run holds the universe would read or replace files under it.
TEST_F(BackupUndoTest, UndoAndDryRunRefuseWhileARunIsAtWork) {
  ASSERT_EQ(Korvex({}).code, 0);
  const LockAttempt run = UniverseLock::TryAcquire(RealFileSystem(), bbs_ + "/KXBACKUP",
                                                   UniverseLock::Mode::kExclusive);
  ASSERT_TRUE(run.lock.has_value());
  const Snapshot before = Take(bbs_);
  // The message names the lock file in full: an undo said "in ." for a tree named relative to
  // the current directory. This process holds it, which is no kxkorvex.
  const std::string message = "Something holds the universe lock " + fs::canonical(bbs_).string() +
                              "/KXBACKUP/kxkorvex.lock; no kxkorvex run is known to hold it.";
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--undo"}, {"--dry-run"}, {}}) {
    const ProcessResult refused = Korvex(options);
    EXPECT_EQ(refused.code, 1) << refused.out << refused.err;
    EXPECT_NE((refused.out + refused.err).find(message), std::string::npos)
        << refused.out << refused.err;
  }
  EXPECT_EQ(Take(bbs_), before);
}

TEST_F(BackupUndoTest, TwelveRunsLeaveTheKeptGenerations) {
  for (int run = 0; run < 12; ++run) {
    const ProcessResult result = Korvex({});
    ASSERT_EQ(result.code, 0) << run << ": " << result.err;
  }
  EXPECT_EQ(Generations().size(), 7u);
  ASSERT_EQ(Korvex({"--keep-backups=3"}).code, 0);
  EXPECT_EQ(Generations().size(), 3u);
  EXPECT_EQ(Korvex({"--keep-backups=x"}).code, 1);
}

// A backup that cannot be made stops the run before it changes anything, with the error report.
TEST_F(BackupUndoTest, BackupThatCannotBeWrittenStopsTheRunWithNothingChanged) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> shim_env;
    bool plant_file;
    int code;
  };
  const std::vector<Case> cases = {
      {"disk full",
       {{"KX_SHIM_FAIL_OP", "write"}, {"KX_SHIM_FAIL_AT", "1"}, {"KX_SHIM_FAIL_ERRNO", "28"}},
       false,
       101},
      {"KXBACKUP is a file", {}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.shim_env.empty() && ShimLibrary().empty()) continue;  // no shim in sanitizer builds
    fs::remove_all(bbs_);
    WriteTree();
    if (c.plant_file) WriteFile(bbs_ + "/KXBACKUP", "not a folder");
    const Snapshot before = Take(bbs_);
    const ProcessResult run = Korvex({}, c.shim_env, !c.shim_env.empty());
    EXPECT_EQ(run.code, c.code) << run.err;
    const std::string report =
        c.plant_file ? "KXBACKUP is not a folder" : "Runtime error " + std::to_string(c.code);
    EXPECT_NE(run.err.find(report), std::string::npos) << run.err;
    for (const auto& [name, entry] : before) {
      if (!fs::is_regular_file(bbs_ + "/" + name)) continue;
      // A night that stopped after its start says so in the sysop log, and that it changed
      // nothing; every other file is as it was.
      std::string now = ReadFile(bbs_ + "/" + name);
      if (name == kSysopLog && now != entry.bytes) {
        EXPECT_TRUE(now.starts_with(entry.bytes + "/*******\\ Korvex Starting /**********\\\r\n" +
                                    kRunStoppedLine))
            << now;
        EXPECT_TRUE(now.ends_with("; the night changed nothing\r\n")) << now;
        continue;
      }
      EXPECT_EQ(now, entry.bytes) << name;
    }
    if (!c.plant_file) {
      EXPECT_TRUE(Generations().empty());
    }
  }
}

TEST_F(BackupUndoTest, DryRunChangesNothingAndNamesWhatWouldChange) {
  const Snapshot before = Take(bbs_);
  const ProcessResult dry = Korvex({"--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(Take(bbs_), before);
  for (const char* expected :
       {"nothing in the game's tree was changed", "a real run moments later differs",
        "Warps the run would change in .\\HVSTWSEC.D8A", "Sectors changed", "Black hole",
        "Game settings", "  -> ", "Korvex Starting", "Bulletin the run would add"}) {
    EXPECT_NE(dry.out.find(expected), std::string::npos) << expected << "\n" << dry.out;
  }

  // A run that would stop says why, under the tree's own names, and still writes no KX.ERR.
  fs::remove(bbs_ + "/" + kSettingsFile);
  const Snapshot missing = Take(bbs_);
  const ProcessResult stop = Korvex({"--dry-run"});
  EXPECT_EQ(stop.code, 1);
  EXPECT_NE(stop.out.find(std::string("DID NOT FIND :.\\") + kSettingsFile), std::string::npos)
      << stop.out;
  EXPECT_EQ(Take(bbs_), missing);
}

// Names of the control file that start at the root of the disk or climb out with ".." are
// the run's to judge: the dry run runs on them as the run does, ends as the run ends, and
// changes nothing.
TEST_F(BackupUndoTest, DryRunTakesNamesThatLeaveTheirDirectory) {
  for (const char* name : {"\\HVSTWSEC.D8A", "/HVSTWSEC.D8A", "..\\BBS\\HVSTWSEC.D8A"}) {
    ControlRecord c = SampleControl();
    c.SectorFileName = name;
    WriteSampleTree(bbs_, c);
    const Snapshot before = Take(bbs_);
    const ProcessResult dry = Korvex({"--dry-run"});
    EXPECT_EQ(Take(bbs_), before) << name;
    const ProcessResult run = Korvex({"--no-backup"});
    EXPECT_EQ(dry.code, run.code) << name << dry.out << dry.err << run.out << run.err;
  }
}

// Run from outside the BBS directory with PermaWarps on, the sector file of the current
// directory is reported from its private copy, which keeps the folder the name gives it.
TEST_F(BackupUndoTest, DryRunReportsTheCurrentDirectorysSectorFileInItsFolder) {
  ControlRecord c = SampleControl();
  c.BbsPath = "..\\BBS\\";
  c.DataPath = "..\\BBS\\HVSTWDAT\\";
  c.SectorFileName = "SUB\\HVSTWSEC.D8A";
  WriteSampleTree(bbs_, c);
  const std::string here = scratch_.path() + "/RUN";
  for (const std::string& dir : {bbs_ + "/SUB", bbs_ + "/HVSTWDAT/SUB", here + "/SUB"}) {
    fs::create_directories(dir);
  }
  fs::rename(bbs_ + "/" + kSectorFile, bbs_ + "/SUB/" + kSectorFile);
  fs::copy_file(bbs_ + "/SUB/" + kSectorFile, here + "/SUB/" + kSectorFile);
  for (const char* name : {"KX.IBM", "KXKORVEX.IBM"}) {
    fs::copy_file(bbs_ + "/" + name, here + "/" + name);
  }
  const Snapshot bbs_before = Take(bbs_), here_before = Take(here);
  const ProcessResult dry =
      RunKorvexProcess(here, here, {"--dry-run", "../BBS/" + std::string(kControlFile)}, {}, false);
  EXPECT_EQ(dry.code, 0) << dry.out << dry.err;
  const size_t section = dry.out.find("SUB\\HVSTWSEC.D8A (current directory)");
  ASSERT_NE(section, std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.find("not present", section), std::string::npos) << dry.out.substr(section);
  EXPECT_EQ(Take(bbs_), bbs_before);
  EXPECT_EQ(Take(here), here_before);
}

// The dry run in the test's own process against the fake file system, which takes relative
// names from `bbs_`: started in another directory, it finds the tree only if every file it
// opens, looks up, makes or removes, and every change of directory, goes through the fake.
struct InProcessDryRun {
  int code = -1;
  std::string out;
  std::string err;
};

InProcessDryRun DryRunThrough(FaultyFileSystem& files) {
  const KorvexCommandLine command = ParseKorvexCommandLine({"--dry-run", kControlFile});
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_TRUE(out != nullptr && err != nullptr);
  FakeClock clock;
  InProcessDryRun result;
  try {
    result.code = DryRunCommand(files, command, clock, out, err);
  } catch (const DosError& error) {
    result.code = error.code();
    result.err = error.what();
  }
  for (std::FILE* stream : {out, err}) {
    std::string& text = stream == out ? result.out : result.err;
    std::rewind(stream);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, n);
    std::fclose(stream);
  }
  return result;
}

TEST_F(BackupUndoTest, DryRunGoesThroughTheFileSystemItIsGiven) {
  const Snapshot before = Take(bbs_);
  const std::string started_in = fs::current_path().string();
  ASSERT_NE(started_in, bbs_);

  FaultyFileSystem files(bbs_);
  const InProcessDryRun dry = DryRunThrough(files);
  EXPECT_EQ(dry.code, 0) << dry.out << dry.err;
  EXPECT_NE(dry.out.find("Warps the run would change in .\\HVSTWSEC.D8A"), std::string::npos)
      << dry.out;
  EXPECT_EQ(Take(bbs_), before);
  EXPECT_EQ(fs::current_path().string(), started_in);
  // Not one call that changes a disk: no lock file, KX.ERR, staging name or folder.
  EXPECT_FALSE(files.trace().empty());
  for (const TraceLine& line : files.trace()) {
    EXPECT_NE(line.kind, '+') << line.op << " " << line.path;
  }

  // On a full disk, where every write would fail, the dry run still shows what the run does.
  FaultPlan plan;
  plan.fail_op = "write";
  plan.fail_at = 1;
  plan.fail_errno = ENOSPC;
  FaultyFileSystem full(bbs_, plan);
  const InProcessDryRun on_full_disk = DryRunThrough(full);
  EXPECT_EQ(on_full_disk.code, 0) << on_full_disk.out << on_full_disk.err;
  EXPECT_TRUE(full.failed_path().empty()) << full.failed_path();
  EXPECT_EQ(Take(bbs_), before);
}

}  // namespace
}  // namespace kx::test
