// kxkorvex on a real machine: two runs at once, links planted in the tree, a root run on a
// user's tree, the game writing its files during a run, closed standard streams. Each test runs
// the program in its own process on a tree of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "console/stop_request.h"
#include "format/sector_record.h"
#include "run/run_driver.h"
#include "tests/fault/korvex_process.h"
#include "tests/fault/sample_tree.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Sectors of the small trees: below 900 the sample sector file has no warp outside the
// universe, so the run has no 50-second pause and needs no shim.
constexpr int kSmallSectors = 500;
// What every refusal on a held lock says, whoever holds it.
constexpr char kRefusal[] = "Nothing was changed. Run kxkorvex again when";

std::string Bbs(const std::string& root) { return root + "/BBSV6"; }

void WriteSmallTree(const std::string& root, void (*change)(ControlRecord&) = nullptr) {
  ControlRecord control = SampleControl();
  control.SectorCount = kSmallSectors;
  if (change) change(control);
  WriteSampleTree(Bbs(root), control, kSmallSectors);
}

// Every entry under `directory`: files by content, links by where they lead.
std::map<std::string, std::string> Snapshot(const std::string& directory) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = fs::relative(entry.path(), directory).string();
    if (entry.is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      entries[name] = ReadFile(entry.path().string());
    } else {
      entries[name] = "directory";
    }
  }
  return entries;
}

std::map<std::string, std::string> GameFileContents(const std::string& root) {
  std::map<std::string, std::string> contents;
  for (const std::string& file : GameFiles()) contents[file] = ReadFile(Bbs(root) + "/" + file);
  return contents;
}

ProcessResult RunPlain(const std::string& root) {
  return RunKorvexProcess(Bbs(root), root, {kControlFile}, {}, false);
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

void AppendTo(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

class SafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseMemoryDisk();
    scratch_.emplace();
  }
  std::string Root(const std::string& name) const { return scratch_->path() + "/" + name; }
  std::optional<ScratchDir> scratch_;
};

// Runs held in their pause, and runs that repeat, in the test's own process and, where the build
// has the fault shim (which fixes the program's time), as the program in a child process.
class HeldRunTest : public SafetyTest, public ::testing::WithParamInterface<RunMode> {
 protected:
  void SetUp() override {
    SafetyTest::SetUp();
    reference_.emplace(scratch_->path(), nullptr, GetParam());
  }

  // Starts a run on a fresh case, held in its first pause (the warp map's integrity alert);
  // returns when it is held.
  std::unique_ptr<StartedRun> StartHeld(const std::string& root) {
    std::unique_ptr<StartedRun> held = reference_->StartRun(root, root + ".held-run", true);
    EXPECT_TRUE(held->WaitHeld()) << "the run never reached its pause";
    return held;
  }
  static ProcessResult Release(StartedRun& held) {
    held.Release();
    return held.Wait();
  }
  ProcessResult Run(const std::string& root) const { return reference_->RunWith(root, {}).result; }

  std::optional<ReferenceRun> reference_;
};

// Two runs at once truncated the sector file and the temporary files they shared.
TEST_P(HeldRunTest, ASecondRunRefusesWhileTheFirstWorksAndTheTreeIsWhatOneRunLeaves) {
  const std::string root = reference_->NewCase("held");
  const std::unique_ptr<StartedRun> first = StartHeld(root);
  const auto during = Snapshot(root);

  const ProcessResult second = Run(root);
  EXPECT_EQ(second.code, 1) << second.out << second.err;
  EXPECT_NE(second.out.find(kRefusal), std::string::npos) << second.out;
  // A run in a process of its own is named, with the lock file's full path; one in the test's
  // own process is no kxkorvex.
  const std::string lock = fs::canonical(Bbs(root)).string() + "/KXBACKUP/kxkorvex.lock";
  EXPECT_NE(second.out.find(GetParam() == RunMode::kChildProcess
                                ? "Another kxkorvex run is at work on the universe: process "
                                : "Something holds the universe lock " + lock + "; "),
            std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find(lock), std::string::npos) << second.out;
  EXPECT_EQ(Snapshot(root), during) << "the refused run changed the tree";

  const ProcessResult done = Release(*first);
  EXPECT_EQ(done.code, 0) << done.out << done.err;
  EXPECT_EQ(reference_->CompareWithRun(root), "");
  EXPECT_TRUE(StagingFilesUnder(root).empty());
}

TEST_P(HeldRunTest, SimultaneousPairsOfRunsNeverDamageTheUniverse) {
  const std::string twice = reference_->NewCase("twice");
  ASSERT_EQ(Run(twice).code, 0);
  ASSERT_EQ(Run(twice).code, 0);
  const auto after_two_runs = GameFileContents(twice);
  const auto after_one_run = [&] {
    const std::string once = reference_->NewCase("once");
    EXPECT_EQ(Run(once).code, 0);
    return GameFileContents(once);
  }();

  constexpr int kPairs = 60;
  std::mutex mutex;
  std::vector<std::string> failures;
  int overlapped = 0;
  ParallelFor(kPairs, [&](int i) {
    const std::string root = reference_->NewCase("pair" + std::to_string(i));
    const std::unique_ptr<StartedRun> a = reference_->StartRun(root, root + ".a");
    const std::unique_ptr<StartedRun> b = reference_->StartRun(root, root + ".b");
    const ProcessResult ra = a->Wait();
    const ProcessResult rb = b->Wait();
    std::string problem;
    int refused = 0;
    for (const ProcessResult* r : {&ra, &rb}) {
      if (r->signalled || (r->code != 0 && r->code != 1)) {
        problem += "a run ended with " + std::to_string(r->code) + ": " + r->err + "; ";
      } else if (r->code == 1) {
        ++refused;
        if (r->out.find(kRefusal) == std::string::npos)
          problem += "refused without saying why: " + r->out + "; ";
      }
    }
    if (refused == 2) problem += "both runs refused; ";
    const auto& expected = refused == 1 ? after_one_run : after_two_runs;
    if (GameFileContents(root) != expected) problem += "the game files are not what runs leave; ";
    for (const std::string& left : StagingFilesUnder(root)) problem += "left: " + left + "; ";
    fs::remove_all(root);
    std::lock_guard lock(mutex);
    overlapped += refused;
    if (!problem.empty()) failures.push_back("pair " + std::to_string(i) + ": " + problem);
  });
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  std::printf("%d pairs of simultaneous runs, %d of them overlapping (one run refused)\n", kPairs,
              overlapped);
}

// The logs were written at the offset they had when opened, over what the game added since.
// The night's lines are appended whole at its commit, after the game's.
TEST_P(HeldRunTest, LinesTheGameAppendsToTheLogsDuringTheRunSurvive) {
  const std::string root = reference_->NewCase("append");
  const std::unique_ptr<StartedRun> run = StartHeld(root);
  const std::string line = "Game: a player docked during the maintenance\r\n";
  AppendTo(Bbs(root) + "/" + kSysopLog, line);
  AppendTo(Bbs(root) + "/" + kUserLog, line);
  const ProcessResult done = Release(*run);
  EXPECT_EQ(done.code, 0) << done.err;

  const std::string sysop = ReadFile(Bbs(root) + "/" + kSysopLog);
  const size_t game = sysop.find(line);
  ASSERT_NE(game, std::string::npos) << sysop;
  EXPECT_GT(sysop.find("Korvex Starting"), game);
  EXPECT_GT(sysop.find("Korvex Done"), sysop.find("Korvex Starting"));
  const std::string user = ReadFile(Bbs(root) + "/" + kUserLog);
  ASSERT_NE(user.find(line), std::string::npos) << user;
  EXPECT_GT(user.rfind("line 18 "), user.find(line)) << "the bulletin must follow the game's line";
}

// A change the game made to the sector file while the run worked was replaced, exit 0.
TEST_P(HeldRunTest, AChangeTheGameMakesToTheSectorFileDuringTheRunSurvives) {
  const std::string root = reference_->NewCase("game");
  const std::unique_ptr<StartedRun> run = StartHeld(root);
  const std::string sector_file = Bbs(root) + "/" + kSectorFile;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the clock's tick
  {
    const int fd = ::open(sector_file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "G", 1, kSectorRecordSize * 3),
              1);  // a byte of sector 4 the run never changes
    ::close(fd);
  }
  const std::string by_the_game = ReadFile(sector_file);
  const std::string settings = ReadFile(Bbs(root) + "/" + kSettingsFile);

  const ProcessResult done = Release(*run);
  EXPECT_EQ(done.code, 1) << done.out << done.err;
  EXPECT_NE(done.err.find("was changed by another program"), std::string::npos) << done.err;
  EXPECT_EQ(ReadFile(sector_file), by_the_game);
  EXPECT_EQ(ReadFile(Bbs(root) + "/" + kSettingsFile), settings);
  EXPECT_TRUE(StagingFilesUnder(root).empty());
  EXPECT_EQ(Run(root).code, 0) << "the next run must work";
}

INSTANTIATE_TEST_SUITE_P(Runs, HeldRunTest, RunModes(), RunModeName);

// Links planted at the names the run creates were followed and their targets overwritten.
TEST_F(SafetyTest, LinksPlantedWhereTheRunCreatesFilesLeaveTheirTargetsAlone) {
  const std::string root = Root("links");
  WriteSmallTree(root);
  const std::string bbs = Bbs(root);
  MakeDirectory(root + "/outside");
  const std::string planted[] = {
      "ZIZAR.CFG.kxnew", "HVSTWSEC.D8A.kxnew",    "KXBLK.SEC.kxnew", "HVSTWSEC.D8A.kxnew-AAAAAA",
      "SECTTEMP.D8A",    "HVSTWDAT/HVSTWSEC.D8A", "KX.ERR",
  };
  int n = 0;
  for (const std::string& name : planted) {
    const std::string target = root + "/outside/file" + std::to_string(++n);
    WriteFile(target, "not the game's " + std::to_string(n));
    ASSERT_EQ(::symlink(target.c_str(), (bbs + "/" + name).c_str()), 0) << name;
  }
  const auto outside = Snapshot(root + "/outside");

  const ProcessResult run = RunPlain(root);
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  // A missing log makes the run write KX.ERR.
  fs::rename(bbs + "/" + kUserLog, bbs + "/HVSTWDAT/MOVED.LOG");
  const ProcessResult stopped = RunPlain(root);
  EXPECT_EQ(stopped.code, 1) << stopped.out << stopped.err;

  EXPECT_EQ(Snapshot(root + "/outside"), outside);
  for (const char* made : {"SECTTEMP.D8A", "HVSTWDAT/HVSTWSEC.D8A", "KX.ERR"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(bbs + "/" + made))) << made;
  }
  EXPECT_NE(ReadFile(bbs + "/KX.ERR").find("DID NOT FIND"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::symlink_status(bbs + "/HVSTWSEC.D8A.kxnew-AAAAAA")))
      << "a staging name of a killed run is cleared";
}

TEST_F(SafetyTest, GameFilesKeptElsewhereByTheSysopsLinksStayLinks) {
  const std::string root = Root("layout");
  WriteSmallTree(root);
  const std::string bbs = Bbs(root);
  MakeDirectory(root + "/store");
  for (const char* file : {kSectorFile, kSettingsFile, kBlackHoleFile}) {
    fs::rename(bbs + "/" + file, root + "/store/" + file);
    fs::create_symlink("../store/" + std::string(file), bbs + "/" + file);
  }
  const std::string sectors = ReadFile(root + "/store/" + kSectorFile);
  const ProcessResult run = RunPlain(root);
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  for (const char* file : {kSectorFile, kSettingsFile, kBlackHoleFile}) {
    EXPECT_TRUE(fs::is_symlink(bbs + "/" + file)) << file;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root + "/store/" + file))) << file;
  }
  EXPECT_NE(ReadFile(root + "/store/" + kSectorFile), sectors);
  EXPECT_TRUE(StagingFilesUnder(root).empty());
  EXPECT_EQ(RunPlain(root).code, 0) << "a second run on the same layout";
}

// Copies of a 0640 sector file came out 0644.
TEST_F(SafetyTest, FilesTheRunMakesAreOpenToNoMoreUsersThanTheSectorFile) {
  const std::string root = Root("modes");
  WriteSmallTree(root);
  const std::string bbs = Bbs(root);
  ::chmod((bbs + "/" + kSectorFile).c_str(), 0640);
  fs::remove(bbs + "/" + kBlackHoleFile);  // a first run makes it
  const mode_t mask = ::umask(022);
  const ProcessResult run = RunPlain(root);
  ::umask(mask);
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  for (const char* file : {kSectorFile, "SECTTEMP.D8A", "HVSTWDAT/HVSTWSEC.D8A", kBlackHoleFile}) {
    EXPECT_EQ(ModeOf(bbs + "/" + file), 0640u) << file;
  }
}

// With both logs under one name, the sysop's lines and the bulletin overwrote each other.
TEST_F(SafetyTest, BothLogsUnderOneNameInterleave) {
  const std::string apart = Root("apart");
  WriteSmallTree(apart);
  const std::string sysop_before = ReadFile(Bbs(apart) + "/" + kSysopLog);
  const std::string user_before = ReadFile(Bbs(apart) + "/" + kUserLog);
  ASSERT_EQ(RunPlain(apart).code, 0);
  // Lines, not bytes: without a fixed clock the drawn numbers differ from run to run.
  const auto lines = [](const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
  };
  const auto added = lines(ReadFile(Bbs(apart) + "/" + kSysopLog)) - lines(sysop_before) +
                     lines(ReadFile(Bbs(apart) + "/" + kUserLog)) - lines(user_before);

  const std::string one = Root("one");
  WriteSmallTree(one, [](ControlRecord& c) { c.UserLogName = c.SysopLogName; });
  const ProcessResult run = RunPlain(one);
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  const std::string log = ReadFile(Bbs(one) + "/" + kSysopLog);
  EXPECT_TRUE(log.starts_with(sysop_before));
  EXPECT_EQ(lines(log), lines(sysop_before) + added);
  size_t at = log.find("Korvex Starting");
  for (int line = 1; line <= 18; ++line) {
    const size_t next = log.find("line " + std::to_string(line) + " ", at);
    ASSERT_NE(next, std::string::npos) << "bulletin line " << line;
    at = next;
  }
  EXPECT_TRUE(log.ends_with("\\*******\\ Korvex Done \\**********\\\r\n"));
}

// With standard output closed, the sysop log took descriptor 1 and every screen line.
TEST_F(SafetyTest, ClosedStandardStreamsKeepScreenTextOutOfTheLogs) {
  const std::vector<std::vector<int>> cases = {{1}, {0, 1, 2}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string root = Root("closed" + std::to_string(i));
    WriteSmallTree(root);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(Bbs(root).c_str()) != 0) ::_exit(127);
      for (const int fd : cases[i]) ::close(fd);
      const std::string binary = KorvexBinary();
      ::execl(binary.c_str(), binary.c_str(), kControlFile, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "case " << i;
    for (const char* log : {kSysopLog, kUserLog}) {
      const std::string text = ReadFile(Bbs(root) + "/" + log);
      EXPECT_EQ(text.find("FOUND : "), std::string::npos) << log << " in case " << i;
      EXPECT_EQ(text.find("Korvex universe maintenance"), std::string::npos) << log;
    }
  }
}

// Root's run left root's files in the user's tree, and the user's next run stopped with error 5.
TEST_F(SafetyTest, RootRefusesTheTreeOfAnotherUserAndChangesNothing) {
  const std::optional<passwd> nobody = Nobody();
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and a user nobody";
  const std::string root = Root("users");
  WriteSmallTree(root);
  // What a hostile owner of the tree could plant for root to follow.
  MakeDirectory(root + "/outside");
  WriteFile(root + "/outside/shadow", "root's own");
  for (const char* name : {"KX.ERR", "SECTTEMP.D8A", "ZIZAR.CFG.kxnew", "HVSTWDAT/HVSTWSEC.D8A"}) {
    ASSERT_EQ(::symlink((root + "/outside/shadow").c_str(), (Bbs(root) + "/" + name).c_str()), 0);
  }
  GiveTreeTo(Bbs(root), nobody->pw_uid, nobody->pw_gid);
  const auto before = Snapshot(root);
  const ProcessResult run = RunPlain(root);
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("belongs to user nobody"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("runuser -u nobody -- kxkorvex"), std::string::npos) << run.out;
  EXPECT_EQ(Snapshot(root), before);
  struct stat st;
  ASSERT_EQ(::stat((root + "/outside/shadow").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "root's file was handed to the tree's owner";
}

TEST_F(SafetyTest, OnlyRootIsSentToTheOwnerOfTheTree) {
  const std::string root = Root("owner");
  WriteSmallTree(root);
  std::string owner = ::getpwuid(::geteuid()) ? ::getpwuid(::geteuid())->pw_name : "";
  if (::geteuid() == 0) {
    const std::optional<passwd> nobody = Nobody();
    if (!nobody) GTEST_SKIP() << "no user nobody";
    GiveTreeTo(root, nobody->pw_uid, nobody->pw_gid);
    owner = "nobody";
  }
  ASSERT_EQ(::chdir(Bbs(root).c_str()), 0);
  ControlRecord control = SampleControl();
  EXPECT_EQ(ForeignTreeOwner(RealFileSystem(), control, 0), owner);
  EXPECT_EQ(ForeignTreeOwner(RealFileSystem(), control, 12345), std::nullopt)
      << "only root is refused";
  ASSERT_EQ(::chdir(scratch_->path().c_str()), 0);
}

// A signal ended a run wherever it came, with exit 130 and not a word: the worm hole and the black
// hole applied, half a run in the sysop log, no bulletin. The program is held at the first write
// to a file, sent the signal there and let go; it stops at its next point where the files are
// consistent.
class SignalStopTest : public SafetyTest {
 protected:
  void SetUp() override {
    if (ShimLibrary().empty()) GTEST_SKIP() << "the build has no fault shim to hold the run";
    SafetyTest::SetUp();
    reference_.emplace(scratch_->path());
  }

  // Starts kxkorvex with `arguments` on the case at `root`, held at the first write to a file
  // named `hold_at`; returns once it is held.
  static KorvexProcess StartHeld(const std::string& root, const std::vector<std::string>& arguments,
                                 const std::string& hold_at) {
    const std::string release = root + ".release";
    const KorvexProcess run = StartKorvexProcess(
        Bbs(root), root, arguments, {{"KX_SHIM_HOLD", release}, {"KX_SHIM_HOLD_AT", hold_at}});
    for (int i = 0; i < 3000 && !Exists(release + ".held"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Exists(release + ".held")) << "never held at " << hold_at;
    return run;
  }
  static ProcessResult Release(const std::string& root, const KorvexProcess& run) {
    WriteFile(root + ".release", "");
    return WaitKorvexProcess(run);
  }

  std::optional<ReferenceRun> reference_;
};

TEST_F(SignalStopTest, EachStopSignalStopsARunOrAnUndoWhereTheFilesAreConsistent) {
  struct Point {
    const char* name;
    bool undo;            // an undo of a finished run, not a run
    const char* hold_at;  // the file at whose first write the signal comes
    const char* says;     // what the stop line says after "stopped by SIGNAL"
  };
  // The steps read the disk and change only staged files: a stop anywhere before the commit
  // changes nothing. The second open of the settings file is the randomisers', of the bulletin
  // template the bulletin's (the first, the checks before the first change).
  const Point points[] = {
      {"before the first step", false, "open:KX.IBM",
       " before the worm hole: no game file was changed."},
      {"in the randomisers", false, "open:ZIZAR.CFG:2",
       " before the bulletin: no game file was changed."},
      {"in the bulletin", false, "open:KXKORVEX.IBM:2",
       " before the night was committed: no game file was changed."},
      {"in an undo", true, "JOURNAL",
       " after the undo had finished: the game files hold the backup"},
  };
  int number = 0;
  for (const Point& point : points) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      const std::string name = std::string(point.name) + " " + SignalName(signal_number);
      SCOPED_TRACE(name);
      const std::string root = reference_->NewCase("signal" + std::to_string(++number));
      if (point.undo) {
        ASSERT_EQ(reference_->Run(root, {}).code, 0);
      }
      const KorvexProcess held =
          StartHeld(root,
                    point.undo ? std::vector<std::string>{"--undo", kControlFile}
                               : std::vector<std::string>{kControlFile},
                    point.hold_at);
      ASSERT_EQ(::kill(held.pid, signal_number), 0);
      const ProcessResult stopped = Release(root, held);
      ASSERT_FALSE(stopped.signalled) << "killed by " << stopped.code;
      EXPECT_EQ(stopped.code, 128 + signal_number) << stopped.out << stopped.err;
      // One line, on the terminal and in the sysop log.
      const std::string line = "stopped by " + SignalName(signal_number) + point.says;
      EXPECT_TRUE(stopped.err.starts_with("kxkorvex: " + line)) << stopped.err;
      EXPECT_EQ(std::count(stopped.err.begin(), stopped.err.end(), '\n'), 1) << stopped.err;
      EXPECT_NE(ReadFile(Bbs(root) + "/" + kSysopLog)
                    .find("Korvex " + std::string(point.undo ? "Undo " : "") + line),
                std::string::npos)
          << ReadFile(Bbs(root) + "/" + kSysopLog);
      EXPECT_TRUE(StagingFilesUnder(root).empty());
      // What the files hold is what the line says: the night taken back gives the tree before it.
      if (!point.undo && std::string(point.says).find("--undo") != std::string::npos) {
        const ProcessResult undo = reference_->Undo(root);
        EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
      }
      EXPECT_EQ(reference_->CompareWithTemplate(root), "");
      fs::remove_all(root);
    }
  }
}

TEST_F(SignalStopTest, ASecondSignalEndsTheRunAtOnceAndASignalIgnoredAtStartStaysIgnored) {
  const std::string root = reference_->NewCase("twice");
  const KorvexProcess held = StartHeld(root, {kControlFile}, "open:ZIZAR.CFG:2");
  ASSERT_EQ(::kill(held.pid, SIGTERM), 0);
  ASSERT_EQ(::kill(held.pid, SIGINT), 0);
  const ProcessResult killed = WaitKorvexProcess(held);
  EXPECT_TRUE(killed.signalled);
  EXPECT_EQ(killed.code, SIGINT);
  // Ended before the commit: every file as before the night, and the next run does the night.
  EXPECT_EQ(reference_->CheckWhole(root), "");
  EXPECT_EQ(reference_->CompareWithTemplate(root), "");
  ASSERT_EQ(reference_->Run(root, {}).code, 0);
  EXPECT_EQ(reference_->CompareWithRun(root), "");

  // Under nohup: SIGHUP ignored at start is ignored still.
  const std::string nohup = reference_->NewCase("nohup");
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &old), 0);
  const KorvexProcess run = StartHeld(nohup, {kControlFile}, "open:ZIZAR.CFG:2");
  ::sigaction(SIGHUP, &old, nullptr);
  ASSERT_EQ(::kill(run.pid, SIGHUP), 0);
  const ProcessResult done = Release(nohup, run);
  EXPECT_EQ(done.code, 0) << done.out << done.err;
  EXPECT_EQ(reference_->CompareWithRun(nohup), "");
}

// A file the run makes where none was, such as a first night's black-hole data file, is one the
// game may make meanwhile too: the commit took the game's file, made after the step, for the
// absence the step had found, and replaced it.
TEST_F(SignalStopTest, AFileTheGameMakesWhereTheRunFoundNoneStopsTheRun) {
  const std::string root = reference_->NewCase("made");
  const std::string data_file = Bbs(root) + "/" + kBlackHoleFile;
  fs::remove(data_file);
  const std::string sectors = ReadFile(Bbs(root) + "/" + kSectorFile);
  // Held in the bulletin, after the black hole's step found no data file.
  const KorvexProcess held = StartHeld(root, {kControlFile}, "open:KXKORVEX.IBM:2");
  const std::string made = "made by the game during the night";
  WriteFile(data_file, made);
  const ProcessResult done = Release(root, held);
  EXPECT_EQ(done.code, 1) << done.out << done.err;
  EXPECT_NE(done.err.find("was changed by another program"), std::string::npos) << done.err;
  EXPECT_EQ(ReadFile(data_file), made);
  EXPECT_TRUE(ReadFile(Bbs(root) + "/" + kSectorFile) == sectors);
}

// Any user who could read the BBS directory could hold a lock on it and stop every run and undo.
TEST_F(SafetyTest, AReaderHoldingALockOnTheBbsDirectoryDoesNotStopTheRun) {
  const std::string root = Root("reader");
  WriteSmallTree(root);
  // As root, the reader is nobody, who may enter the tree but not the owner's backup folder.
  std::vector<std::string> as_reader;
  if (::geteuid() == 0) {
    if (!Nobody() || std::system("command -v setpriv >/dev/null") != 0) {
      GTEST_SKIP() << "needs a user nobody and setpriv";
    }
    as_reader = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (std::string path = Bbs(root); path.size() > 1; path = fs::path(path).parent_path()) {
      if (path == "/tmp" || path == "/dev/shm") break;
      ::chmod(path.c_str(), 0755);
    }
  }
  ASSERT_EQ(RunPlain(root).code, 0) << "the first run makes the lock file";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::vector<std::string> command = as_reader;
  for (const std::string& word :
       {std::string("flock"), std::string("-s"), Bbs(root), std::string("sh"), std::string("-c"),
        std::string("echo held; exec sleep 60")}) {
    command.push_back(word);
  }
  const pid_t reader = ::fork();
  if (reader == 0) {
    ::setpgid(0, 0);  // so that its sleep goes with it
    ::dup2(ready[1], 1);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  char held[5] = {};
  ASSERT_EQ(::read(ready[0], held, 4), 4) << "the reader could not lock the BBS directory";
  ::close(ready[0]);

  const ProcessResult run = RunPlain(root);
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  if (!as_reader.empty()) {
    // Nor can the reader take the run's own lock.
    std::string take;
    for (const std::string& word : as_reader) take += word + " ";
    take += "flock -n -s " + Bbs(root) + "/KXBACKUP/kxkorvex.lock true 2>/dev/null";
    EXPECT_NE(std::system(take.c_str()), 0);
  }
  ::kill(-reader, SIGKILL);
  ::waitpid(reader, nullptr, 0);
}

}  // namespace
}  // namespace kx::test
