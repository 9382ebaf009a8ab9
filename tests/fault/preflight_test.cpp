// What the run refuses before its first change: names that lead to one file, a FIFO, a device or
// a directory at a file's name, sector files cut short, a data path that is the BBS path. Each
// refusal ends the real program at once with exit code 1 and a message, and leaves every file of
// the tree as it was, to the byte and the modification time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

#include "files/dos_file.h"
#include "format/control_record.h"
#include "format/sector_record.h"
#include "tests/fault/korvex_process.h"
#include "tests/fault/sample_tree.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

// A refusal comes at once; a run that hangs on a file is killed after this and fails.
constexpr int kHangSeconds = 5;

// Runs kxkorvex as it is (no shim) in `directory`; a run still at work after kHangSeconds is
// killed, so that a hang fails the test instead of holding it up.
ProcessResult RunGuarded(const std::string& directory, const std::string& root) {
  const KorvexProcess process = StartKorvexProcess(directory, root, {kControlFile}, {}, false);
  for (int waited = 0; waited < kHangSeconds * 100; ++waited) {
    siginfo_t info{};
    if (::waitid(P_PID, process.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
      break;
    }
    ::usleep(10000);
  }
  ::kill(process.pid, SIGKILL);  // no effect on a process that has ended
  return WaitKorvexProcess(process);
}

// Content and modification time of every file under `root`, without reading a FIFO or
// following a link (a link is kept as its target).
std::map<std::string, std::string> StateOf(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::string what = std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_mode) + " ";
    if (S_ISREG(st.st_mode)) what += ReadFile(path);
    if (S_ISLNK(st.st_mode)) what += std::filesystem::read_symlink(path).string();
    state[path] = what;
  }
  return state;
}

// The names whose state differs between `before` and `after`.
std::string Changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  std::string changes;
  for (const auto& [path, state] : after) {
    const auto old = before.find(path);
    if (old == before.end())
      changes += "new " + path + "\n";
    else if (old->second != state)
      changes += "changed " + path + "\n";
  }
  for (const auto& [path, state] : before) {
    if (!after.count(path)) changes += "gone " + path + "\n";
  }
  return changes;
}

void Fifo(const std::string& path) {
  ::unlink(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

void Symlink(const std::string& target, const std::string& path) {
  ::unlink(path.c_str());
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

void Copy(const std::string& from, const std::string& to) { WriteFile(to, ReadFile(from)); }

// Each case changes the sample tree in the case's BBS directory (the current directory while it
// runs) and the control record, and names the directory, relative to the BBS directory, in which
// the program starts.
struct Case {
  const char* name;
  std::function<void(ControlRecord&)> change;
  const char* expected;  // a part of the message
  const char* start_in = ".";
};

void NoSectorSteps(ControlRecord& c) { c.WormHoleOn = c.BlackHoleOn = c.PermaWarpsOn = 0; }

// The sample's data directory is the BBS directory, its logs moved there.
void DataInBbsDirectory(ControlRecord& c) {
  c.DataPath = ".\\";
  Copy(kSysopLog, "ZIZAR.LOG");
  Copy(kUserLog, "HVSTWUSR.LOG");
}

const Case kCases[] = {
    // Names that lead to one file.
    {"black-hole data file is the settings file",
     [](ControlRecord& c) { c.BlackHoleFileName = kSettingsFile; },
     ".\\ZIZAR.CFG (the game settings file) and .\\ZIZAR.CFG (the black-hole data file)\n"
     "lead to one file: the run would write one over the other.\n"
     "Give each its own file in kxedit.\n"},
    {"black-hole data file is the sector file",
     [](ControlRecord& c) { c.BlackHoleFileName = kSectorFile; },
     "(the sector file) and .\\HVSTWSEC.D8A (the black-hole data file)\n"},
    {"settings file is the sector file, no sector step on",
     [](ControlRecord& c) {
       NoSectorSteps(c);
       c.SettingsFileName = kSectorFile;
     },
     ".\\HVSTWSEC.D8A (the game settings file) and .\\HVSTWSEC.D8A (the sector file)\n"},
    {"settings file is a link to the sector file",
     [](ControlRecord& c) {
       Symlink(kSectorFile, "LINK.CFG");
       c.SettingsFileName = "LINK.CFG";
     },
     ".\\LINK.CFG (the game settings file) and .\\HVSTWSEC.D8A (the sector file)\n"},
    {"sysop log is the control file", [](ControlRecord& c) { c.SysopLogName = "..\\KXGAME.CFG"; },
     "KXGAME.CFG (the control file) and HVSTWDAT\\..\\KXGAME.CFG (the sysop log)\n"},
    {"bulletin template is a hard link of the user log",
     [](ControlRecord&) {
       ::unlink("KXKORVEX.IBM");
       ASSERT_EQ(::link(kUserLog, "KXKORVEX.IBM"), 0);
     },
     "KXKORVEX.IBM (the bulletin template) and HVSTWDAT\\HVSTWUSR.LOG (the user log)\n"},
    {"black-hole data file is the temporary sector file, neither there yet",
     [](ControlRecord& c) {
       ::unlink("SECTTEMP.D8A");
       c.BlackHoleFileName = "secttemp.d8a";
     },
     ".\\SECTTEMP.D8A (the temporary sector file) and .\\secttemp.d8a (the black-hole data "
     "file)\n"},
    {"data path is the BBS directory", [](ControlRecord& c) { DataInBbsDirectory(c); },
     "Path to Tradewars Data (.\\) is the BBS directory,\n"
     "so PermaWarps' working copy of the sector file .\\HVSTWSEC.D8A would be the sector file "
     "itself.\n"
     "Set Path to Tradewars Data in kxedit to the game's data directory.\n"},
    {"data path is the BBS path, started in another directory",
     [](ControlRecord& c) {
       const std::string bbs = std::filesystem::current_path().string() + "/";
       c.BbsPath = c.DataPath = bbs;
       Copy(kSysopLog, "ZIZAR.LOG");
       Copy(kUserLog, "HVSTWUSR.LOG");
       MakeDirectory("../ELSEWHERE");
       for (const char* file : {"KX.IBM", "KXKORVEX.IBM"})
         Copy(file, "../ELSEWHERE/" + std::string(file));
       WriteControlFile("../ELSEWHERE/KXGAME.CFG", c);
     },
     ") is the BBS directory,\n", "../ELSEWHERE"},
    {"started in the data directory",
     [](ControlRecord& c) {
       c.BbsPath = "..\\";
       c.DataPath = ".\\";
       for (const char* file : {"KX.IBM", "KXKORVEX.IBM", kSectorFile}) {
         Copy(file, "HVSTWDAT/" + std::string(file));
       }
       WriteControlFile("HVSTWDAT/KXGAME.CFG", c);
     },
     "kxkorvex was started in Path to Tradewars Data (.\\), where PermaWarps\n"
     "keeps its working copy of the sector file HVSTWSEC.D8A: the copy would be the sector file "
     "itself.\n"
     "Start kxkorvex in the BBS directory (..\\).\n",
     "HVSTWDAT"},
    {"PermaWarps started where there is no sector file",
     [](ControlRecord& c) {
       c.BbsPath = "..\\BBSV6\\";
       c.DataPath = "..\\BBSV6\\HVSTWDAT\\";
       MakeDirectory("../ELSEWHERE");
       for (const char* file : {"KX.IBM", "KXKORVEX.IBM"}) {
         Copy(file, "../ELSEWHERE/" + std::string(file));
       }
       WriteControlFile("../ELSEWHERE/KXGAME.CFG", c);
     },
     "PermaWarps reads the sector file HVSTWSEC.D8A in the current directory, and it is not "
     "here.\n"
     "Start kxkorvex in the BBS directory (..\\BBSV6\\), or switch PermaWarps off in kxedit.\n",
     "../ELSEWHERE"},
    // Sector files cut short: the temporary sector file keeps the last good copy.
    {"sector file cut to half its records",
     [](ControlRecord&) {
       WriteFile(kSectorFile, ReadFile(kSectorFile).substr(0, 500 * kSectorRecordSize));
     },
     "The sector file HVSTWSEC.D8A holds 500 records, fewer than Number Of Sectors In Game "
     "(1000).\n"
     "Restore it from a backup (SECTTEMP.D8A holds it as it was before the last run changed "
     "it).\n"
     "Or set Number Of Sectors In Game in kxedit to the number of sectors of your game.\n"},
    {"empty sector file", [](ControlRecord&) { WriteFile(kSectorFile, ""); },
     "The sector file .\\HVSTWSEC.D8A holds no records.\n"},
    {"empty sector file, PermaWarps alone",
     [](ControlRecord& c) {
       NoSectorSteps(c);
       c.PermaWarpsOn = 1;
       WriteFile(kSectorFile, "");
     },
     "The sector file HVSTWSEC.D8A holds no records.\n"},
    {"sector file cut inside a record, worm hole alone",
     [](ControlRecord& c) {
       NoSectorSteps(c);
       c.WormHoleOn = 1;
       WriteFile(kSectorFile, ReadFile(kSectorFile).substr(0, 700 * kSectorRecordSize + 33));
     },
     "The sector file .\\HVSTWSEC.D8A ends in part of a record (63733 bytes, not a multiple of "
     "91): it has been cut short.\n"},
    // Special files where a file should be: none may hang the run.
    {"FIFO as the control file", [](ControlRecord&) { Fifo(kControlFile); },
     "Config file KXGAME.CFG is a FIFO, not a regular file.\n"
     "Name the control file that kxedit saved.\n"},
    {"FIFO as the sector file", [](ControlRecord&) { Fifo(kSectorFile); },
     ".\\HVSTWSEC.D8A (the sector file) is a FIFO, not a regular file.\n"
     "Put the game's own file in its place, or name another in kxedit.\n"},
    {"FIFO as the settings file", [](ControlRecord&) { Fifo(kSettingsFile); },
     ".\\ZIZAR.CFG (the game settings file) is a FIFO, not a regular file.\n"},
    {"FIFO as the black-hole data file", [](ControlRecord&) { Fifo(kBlackHoleFile); },
     ".\\KXBLK.SEC (the black-hole data file) is a FIFO, not a regular file.\n"},
    {"FIFO as the start screen", [](ControlRecord&) { Fifo("KX.IBM"); },
     "KX.IBM (the start screen) is a FIFO, not a regular file.\n"
     "Put the start screen file itself in its place.\n"},
    {"FIFO as the bulletin template", [](ControlRecord&) { Fifo("KXKORVEX.IBM"); },
     "KXKORVEX.IBM (the bulletin template) is a FIFO, not a regular file.\n"},
    {"FIFO as the sysop log", [](ControlRecord&) { Fifo(kSysopLog); },
     "HVSTWDAT\\ZIZAR.LOG (the sysop log) is a FIFO, not a regular file.\n"},
    {"directory as the working copy",
     [](ControlRecord&) { MakeDirectory("HVSTWDAT/HVSTWSEC.D8A"); },
     "HVSTWDAT\\HVSTWSEC.D8A (PermaWarps' working copy of the sector file) is a directory.\n"
     "Remove it; the run makes this file itself.\n"},
    {"directory as the black-hole data file",
     [](ControlRecord&) {
       ::unlink(kBlackHoleFile);
       MakeDirectory(kBlackHoleFile);
     },
     ".\\KXBLK.SEC (the black-hole data file) is a directory, not a regular file.\n"},
    {"link to /dev/zero as the sector file",
     [](ControlRecord&) { Symlink("/dev/zero", kSectorFile); },
     ".\\HVSTWSEC.D8A (the sector file) is a character device, not a regular file.\n"},
};

TEST(PreflightTest, RefusedRunsStopAtOnceAndChangeNothing) {
  ScratchDir scratch;
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(++number) + ": " + c.name);
    const std::string root = scratch.path() + "/case" + std::to_string(number);
    const std::string bbs = root + "/BBSV6";
    WriteSampleTree(bbs, SampleControl());
    // The last good copy of the sector file, which no refused run may replace.
    WriteFile(bbs + "/SECTTEMP.D8A", "the last good copy");
    ASSERT_EQ(::chdir(bbs.c_str()), 0);
    ControlRecord control = SampleControl();
    c.change(control);
    if (InspectFile(RealFileSystem(), kControlFile).regular())
      WriteControlFile(kControlFile, control);
    // A tree that has had runs: the universe lock's file is there (a run makes it before it
    // looks at anything else), and a refused run leaves it as it is.
    MakeDirectory(bbs + "/KXBACKUP");
    ::chmod((bbs + "/KXBACKUP").c_str(), 0700);
    WriteFile(bbs + "/KXBACKUP/kxkorvex.lock", "");
    ::chmod((bbs + "/KXBACKUP/kxkorvex.lock").c_str(), 0600);
    ASSERT_EQ(::chdir(scratch.path().c_str()), 0);
    const auto before = StateOf(root);

    const ProcessResult run = RunGuarded(bbs + "/" + c.start_in, root);
    EXPECT_FALSE(run.signalled) << "killed by signal " << run.code;
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Changes(before, StateOf(root)), "");
  }
}

// What the look lets pass: both logs naming one file (their lines then follow each other in
// it), and a FIFO where the run puts a file of its own, which the run replaces.
TEST(PreflightTest, SharedLogsAndAFifoAtTheTemporarySectorFileRun) {
  ScratchDir scratch;
  const std::string bbs = scratch.path() + "/BBSV6";
  ControlRecord control = SampleControl();
  NoSectorSteps(control);
  control.WormHoleOn = 1;
  control.UserLogName = control.SysopLogName;
  WriteSampleTree(bbs, control);
  Fifo(bbs + "/SECTTEMP.D8A");
  const std::string sectors = ReadFile(bbs + "/" + kSectorFile);
  const ProcessResult run = RunGuarded(bbs, scratch.path() + "/run");
  EXPECT_FALSE(run.signalled) << "killed by signal " << run.code;
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  const std::string log = ReadFile(bbs + "/" + kSysopLog);
  EXPECT_NE(log.find("Korvex Starting"), std::string::npos);
  EXPECT_NE(log.find("line 18 "), std::string::npos);  // the bulletin
  EXPECT_TRUE(InspectLink(RealFileSystem(), bbs + "/SECTTEMP.D8A").regular());
  EXPECT_EQ(ReadFile(bbs + "/SECTTEMP.D8A"), sectors);
}

}  // namespace
}  // namespace kx::test
