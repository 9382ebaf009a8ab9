// kxcheck, the dry run and the run agree on what the next run does: where the run stops before
// its first change, kxcheck exits 2 with an error on the same file and the dry run says the run
// would stop there, why, and exits as the run does; where the run goes on, kxcheck exits 0 or
// warns. Every stop of the run names, on standard error after its specified lines, the
// full path it looked at and why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "files/game_paths.h"
#include "format/control_record.h"
#include "format/sector_record.h"
#include "tests/fault/korvex_process.h"
#include "tests/fault/sample_tree.h"
#include "tests/faulty_file_system.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// The user the game's tree belongs to when the test runs as root, and another one.
constexpr uid_t kGameUser = 65533;
constexpr uid_t kOtherUser = 65534;

bool AsRoot() { return ::geteuid() == 0; }

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs `command` in `directory` as the game's user (as this user when it is not root), or as
// root with `as_root`; output goes to files beside the tree.
Outcome Shell(const std::string& directory, const std::string& command, bool as_root = false) {
  std::string prefix;
  if (AsRoot() && !as_root) {
    prefix = "setpriv --reuid=" + std::to_string(kGameUser) +
             " --regid=" + std::to_string(kGameUser) + " --clear-groups ";
  }
  const std::string out = directory + "/../out.txt";
  const std::string err = directory + "/../err.txt";
  const std::string line = "cd '" + directory + "' && TZ=UTC timeout 20 " + prefix + command +
                           " >'" + out + "' 2>'" + err + "' </dev/null";
  const int status = std::system(line.c_str());
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  fs::remove(out);
  fs::remove(err);
  return outcome;
}

std::string Kxcheck() { return KXCHECK_PROGRAM; }

// Gives every file and folder under `root` to the game's user.
void GiveTree(const std::string& root) {
  if (!AsRoot()) return;
  GiveTreeTo(root, kGameUser, kGameUser);
}

// Rewires the sample's sectors into a ring, so that kxcheck finds no damage of the universe
// and its errors are the run's stops alone.
void MakeRing(const std::string& path) {
  std::string bytes = ReadFile(path);
  const int sectors = static_cast<int>(bytes.size() / kSectorRecordSize);
  for (int sector = 1; sector <= sectors; ++sector) {
    SectorRecord record;
    std::copy_n(bytes.data() + (sector - 1) * kSectorRecordSize, kSectorRecordSize, record.begin());
    for (int slot = 1; slot <= 6; ++slot) SetMapSlot(record, slot, 0);
    SetMapSlot(record, 1, static_cast<int16_t>(sector % sectors + 1));
    SetMapSlot(record, 2, static_cast<int16_t>((sector + sectors - 2) % sectors + 1));
    std::copy(record.begin(), record.end(), bytes.begin() + (sector - 1) * kSectorRecordSize);
  }
  WriteFile(path, bytes);
}

void ReadOnly(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0444), 0) << path; }

struct Case {
  const char* name;
  // Changes the tree in `bbs` (the current directory) and the control record, after the tree is
  // given to the game's user.
  std::function<void(const std::string& bbs, ControlRecord&)> change;
  bool stops;
  const char* file;  // the name both name, when the run stops
  const char* note;  // what the run's standard error says, when it stops
  const char* start_in = ".";
  bool as_root = false;
  bool needs_root = false;
  // The refusal before the first change, on the run's screen and in the dry run's reason.
  const char* refusal = "";
};

void Remove(const char* file) { fs::remove(file); }

// Moves `name` to `real` and puts a symbolic link to it at `name` that belongs to another user.
void ForeignLink(const char* name, const char* real) {
  fs::rename(name, real);
  ASSERT_EQ(::symlink(fs::absolute(real).c_str(), name), 0);
  ASSERT_EQ(::lchown(name, kOtherUser, kOtherUser), 0);
}

const Case kCases[] = {
    // The six presence tests, as missing and as not writable.
    {"settings file missing", [](auto&, auto&) { Remove(kSettingsFile); }, true, "ZIZAR.CFG",
     "/BBSV6/ZIZAR.CFG (the game settings file): missing. Correct Path to BBS"},
    {"start screen missing", [](auto&, auto&) { Remove("KX.IBM"); }, true, "KX.IBM",
     "/BBSV6/KX.IBM (the start screen): missing. kxkorvex reads it from the directory it starts "
     "in, "},
    {"bulletin template missing", [](auto&, auto&) { Remove("KXKORVEX.IBM"); }, true,
     "KXKORVEX.IBM", "(the bulletin template): missing."},
    {"sysop log misspelt", [](auto&, ControlRecord& c) { c.SysopLogName = "ZIZAR.LGO"; }, true,
     "ZIZAR.LGO",
     "/BBSV6/HVSTWDAT/ZIZAR.LGO (the sysop log): missing. Correct Path to Tradewars Data or the "
     "log's name in kxedit"},
    {"user log missing", [](auto&, auto&) { Remove(kUserLog); }, true, "HVSTWUSR.LOG",
     "(the user log): missing."},
    {"sector file missing", [](auto&, auto&) { Remove(kSectorFile); }, true, "HVSTWSEC.D8A",
     "/BBSV6/HVSTWSEC.D8A (the sector file): missing."},
    {"settings file not writable", [](auto&, auto&) { ReadOnly(kSettingsFile); }, true, "ZIZAR.CFG",
     "(the game settings file): not readable and writable for user "},
    {"start screen not writable", [](auto&, auto&) { ReadOnly("KX.IBM"); }, true, "KX.IBM",
     "(the start screen): not readable and writable for user "},
    {"bulletin template not writable", [](auto&, auto&) { ReadOnly("KXKORVEX.IBM"); }, true,
     "KXKORVEX.IBM", "(chmod u+rw)"},
    {"sysop log not writable", [](auto&, auto&) { ReadOnly(kSysopLog); }, true, "ZIZAR.LOG",
     "/BBSV6/HVSTWDAT/ZIZAR.LOG (the sysop log): not readable and writable for user "},
    {"user log not writable", [](auto&, auto&) { ReadOnly(kUserLog); }, true, "HVSTWUSR.LOG",
     "(the user log): not readable and writable"},
    {"sector file not writable", [](auto&, auto&) { ReadOnly(kSectorFile); }, true, "HVSTWSEC.D8A",
     "(the sector file): not readable and writable"},
    // Started where the game's files are not, as from a cron line without cd.
    {"started in the wrong directory",
     [](auto&, auto&) {
       fs::copy_file(kControlFile, "../KXGAME.CFG");
       if (AsRoot()) {
         ASSERT_EQ(::chown("../KXGAME.CFG", kGameUser, kGameUser), 0);
       }
     },
     true, "ZIZAR.CFG",
     "(the game settings file): missing. Correct Path to BBS or the file's name in kxedit, or put "
     "the game's file there. kxkorvex looked in ",
     ".."},
    {"DOS drive letters", [](auto&, ControlRecord& c) { c.BbsPath = "C:\\BBSV6\\"; }, true,
     "C:\\BBSV6\\ZIZAR.CFG",
     " is a DOS path, which cannot be found on Linux: change it with kxedit"},
    // Other users' files.
    {"control file of another user",
     [](auto&, auto&) { ASSERT_EQ(::chown(kControlFile, kOtherUser, kOtherUser), 0); }, true,
     "KXGAME.CFG", "/BBSV6/KXGAME.CFG (the control file): not readable and writable for user ", ".",
     false, true},
    {"settings file a link of another user",
     [](auto&, auto&) {
       fs::rename(kSettingsFile, "REAL.CFG");
       ASSERT_EQ(::symlink("REAL.CFG", kSettingsFile), 0);
       ASSERT_EQ(::lchown(kSettingsFile, kOtherUser, kOtherUser), 0);
     },
     true, "ZIZAR.CFG", "", ".", false, true},
    {"root on the game user's tree", [](auto&, auto&) {}, true, "", "", ".", true, true},
    // A link another user planted at a log, the start screen, the template or the control file
    // (a log linked to a private file was cut and appended to; a template linked to a secret was
    // copied into the players' log).
    {"sysop log a link of another user",
     [](auto&, auto&) { ForeignLink(kSysopLog, "HVSTWDAT/REAL.LOG"); }, true, "ZIZAR.LOG", "", ".",
     false, true, "is a link that belongs to user"},
    {"user log a link of another user",
     [](auto&, auto&) { ForeignLink(kUserLog, "HVSTWDAT/REAL.LOG"); }, true, "HVSTWUSR.LOG", "",
     ".", false, true, "is a link that belongs to user"},
    {"start screen a link of another user", [](auto&, auto&) { ForeignLink("KX.IBM", "REAL.IBM"); },
     true, "KX.IBM", "", ".", false, true, "is a link that belongs to user"},
    {"bulletin template a link of another user",
     [](auto&, auto&) { ForeignLink("KXKORVEX.IBM", "REAL.IBM"); }, true, "KXKORVEX.IBM", "", ".",
     false, true, "is a link that belongs to user"},
    {"control file a link of another user",
     [](auto&, auto&) { ForeignLink(kControlFile, "REAL.CFG"); }, true, "KXGAME.CFG", "", ".",
     false, true, "is a link that belongs to user"},
    {"sysop log a hard link in a folder the group writes",
     [](auto&, auto&) {
       ASSERT_EQ(::chmod("HVSTWDAT", 0775), 0);
       ASSERT_EQ(::link(kSysopLog, "PRIVATE.TXT"), 0);
     },
     true, "ZIZAR.LOG", "", ".", false, false, "has other names (hard links)"},
    // Only the owner can have made the second name.
    {"sysop log a hard link in a folder of the owner's alone",
     [](auto&, auto&) {
       ASSERT_EQ(::chmod("HVSTWDAT", 0755), 0);
       ASSERT_EQ(::link(kSysopLog, "PRIVATE.TXT"), 0);
     },
     false, "", ""},
    // A night cut off before its commit leaves the run's own second name in its backup.
    {"sysop log a hard link kept by a night's backup",
     [](auto&, auto&) {
       ASSERT_EQ(::chmod("HVSTWDAT", 0775), 0);
       fs::create_directories("KXBACKUP/20270101-000000");
       ASSERT_EQ(::link(kSysopLog, "KXBACKUP/20270101-000000/ZIZAR.LOG"), 0);
       for (const char* folder : {"KXBACKUP", "KXBACKUP/20270101-000000"}) {
         ASSERT_EQ(::chmod(folder, 0700), 0);
         if (AsRoot()) {
           ASSERT_EQ(::chown(folder, kGameUser, kGameUser), 0);
         }
       }
     },
     false, "", ""},
    // The worm hole gave its sector warps to sectors that do not exist, and the run said nothing.
    {"worm hole with Number Of Sectors In Game above the records",
     [](auto&, ControlRecord& c) {
       c.WormHoleOn = 1;
       c.PermaWarpsOn = 0;
       c.SectorCount = 1500;
     },
     true, "HVSTWSEC.D8A", "", ".", false, false, "fewer than Number Of Sectors In Game (1500):"},
    // Root's run left the user's files root's, and the game could no longer write them.
    {"root on the user's files in root's folders",
     [](const std::string& bbs, auto&) {
       for (const std::string& folder : {bbs + "/..", bbs, bbs + "/HVSTWDAT"}) {
         ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
       }
     },
     true, "", "", ".", true, true},

    {"read-only tree",
     [](const std::string& bbs, auto&) {
       ASSERT_EQ(std::system(("chmod -R a-w '" + bbs + "'").c_str()), 0);
     },
     true, "KXGAME.CFG", "/BBSV6/KXGAME.CFG (the control file): not readable and writable"},
    // What the run finishes or passes over and goes on.
    {"a KX.ERR from the last night",
     [](auto&, auto&) { WriteFile("KX.ERR", "KXKORVEX.EXE DID NOT FIND :.\\KX.IBM\r\n"); }, false,
     "", ""},
    {"all is well", [](auto&, auto&) {}, false, "", ""},
};

TEST(AgreementTest, TheRunStopsWhereKxcheckFindsAnErrorOnTheSameFile) {
  if (AsRoot() && std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "no setpriv";
  ScratchDir scratch;
  // The game's user looks up the full paths of the tree from here.
  ::chmod(scratch.path().c_str(), 0755);
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(++number) + ": " + c.name);
    if (c.needs_root && !AsRoot()) continue;
    const std::string root = scratch.path() + "/case" + std::to_string(number);
    const std::string bbs = root + "/BBSV6";
    WriteSampleTree(bbs, SampleControl());
    MakeRing(bbs + "/" + kSectorFile);
    GiveTree(root);
    ASSERT_EQ(::chdir(bbs.c_str()), 0);
    ControlRecord control = SampleControl();
    // The control record is written before the change, which may take the file away.
    const auto record = [&] { WriteControlFile(kControlFile, control); };
    ControlRecord changed = control;
    c.change(bbs, changed);
    if (!(changed == control)) {
      control = changed;
      record();
      if (std::string(c.start_in) == "..") WriteControlFile("../KXGAME.CFG", control);
    }
    ASSERT_EQ(::chdir(scratch.path().c_str()), 0);
    const std::string start = bbs + "/" + c.start_in;

    const Outcome check = Shell(start, Kxcheck() + " --json KXGAME.CFG", c.as_root);
    const Outcome dry = Shell(start, KorvexBinary() + " --dry-run KXGAME.CFG", c.as_root);
    const Outcome run = Shell(start, KorvexBinary() + " --no-pause KXGAME.CFG", c.as_root);
    EXPECT_EQ(run.code != 0, c.stops) << run.out << run.err;
    // The dry run says the run would stop, why, and exits as the run does.
    EXPECT_EQ(dry.code, run.code) << dry.out << dry.err;
    const size_t would_stop = dry.err.find("The run would stop here: ");
    EXPECT_EQ(would_stop != std::string::npos, c.stops) << dry.err;
    if (c.stops && would_stop != std::string::npos) {
      EXPECT_NE(dry.err.find(c.note, would_stop), std::string::npos) << dry.err;
    }
    EXPECT_EQ(check.code, c.stops ? 2 : 0) << check.out << check.err;
    if (c.stops && check.code == 2) {
      // kxcheck's error and the run's stop name the same file.
      EXPECT_NE(check.out.find("\"severity\":\"error\""), std::string::npos) << check.out;
      const size_t error = check.out.find("\"severity\":\"error\"");
      const std::string first_error = check.out.substr(error, check.out.find('}', error) - error);
      std::string file = c.file;
      std::string escaped;
      for (const char ch : file) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
      EXPECT_NE(first_error.find(escaped), std::string::npos) << first_error;
      EXPECT_NE((run.out + run.err).find(file), std::string::npos) << run.out << run.err;
      EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
      EXPECT_NE(run.out.find(c.refusal), std::string::npos) << run.out;
      EXPECT_NE(dry.err.find(c.refusal, would_stop), std::string::npos) << dry.err;
    } else {
      EXPECT_EQ(check.out.find("\"severity\":\"error\""), std::string::npos) << check.out;
    }
  }
}

// Started elsewhere, the note says in which directory the run looked and where it runs from;
// the specified screen line and "KX.ERR" are unchanged.
TEST(AgreementTest, AStopStartedElsewhereSaysWhereItLookedAfterTheSpecifiedLines) {
  ScratchDir scratch;
  const std::string bbs = scratch.path() + "/BBSV6";
  WriteSampleTree(bbs, SampleControl());
  const Outcome run = Shell(scratch.path(), KorvexBinary() + " --no-pause BBSV6/KXGAME.CFG", true);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("DID NOT FIND :.\\ZIZAR.CFG"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(scratch.path() + "/KX.ERR"), "KXKORVEX.EXE DID NOT FIND :.\\ZIZAR.CFG\r\n");
  // Nothing but the specified KX.ERR is left where it was started: no backup folder, no lock;
  // an undo started there finds nothing to put back and makes nothing either.
  EXPECT_FALSE(fs::exists(scratch.path() + "/KXBACKUP"));
  EXPECT_FALSE(fs::exists(bbs + "/KXBACKUP"));
  const Outcome undo = Shell(scratch.path(), KorvexBinary() + " --undo BBSV6/KXGAME.CFG", true);
  EXPECT_EQ(undo.code, 1) << undo.out << undo.err;
  EXPECT_FALSE(fs::exists(scratch.path() + "/KXBACKUP"));
  EXPECT_EQ(run.err, "kxkorvex: " + scratch.path() +
                         "/ZIZAR.CFG (the game settings file): missing. Correct Path to BBS or "
                         "the file's name in kxedit, or put the game's file there. kxkorvex "
                         "looked in " +
                         scratch.path() +
                         ", where the game's files are not; it runs from the BBS directory: cd "
                         "there first (in a cron line too).\n");
  // The control file named from elsewhere: where it looked.
  const Outcome missing = Shell(scratch.path(), KorvexBinary() + " NOSUCH.CFG", true);
  EXPECT_EQ(missing.out.find("Cannot find Config file!"), 0u) << missing.out;
  EXPECT_NE(missing.err.find("/NOSUCH.CFG (the control file): missing. kxkorvex looked in " +
                             scratch.path()),
            std::string::npos)
      << missing.err;
}

// A full disk reported "Runtime error 101: write ./SECTTEMP.D8A.kxnew", a name that is never on
// the disk, without the system's reason, and the sysop log had no line saying the run stopped.
TEST(AgreementTest, AFullDiskNamesTheRealFileAndTheReasonAndTheSysopLogSaysTheRunStopped) {
  ScratchDir scratch;
  WriteSampleTree(scratch.path(), SampleControl());
  const std::string log = ReadFile(kSysopLog);
  bool seen = false;
  for (int at = 1; at < 80 && !seen; ++at) {
    WriteSampleTree(scratch.path(), SampleControl());
    FaultPlan plan;
    plan.fail_op = "write";
    plan.fail_at = at;
    plan.fail_errno = ENOSPC;
    FaultyFileSystem files(scratch.path(), plan);
    const ProcessResult result = RunKorvexInProcess(files, kControlFile);
    if (result.code != 101) continue;
    // Every report names a file that is on the disk, with the system's reason.
    EXPECT_EQ(result.err.find(".kxnew"), std::string::npos) << result.err;
    EXPECT_TRUE(result.err.ends_with(" (no space left on device)\n")) << result.err;
    if (result.err.find("SECTTEMP") == std::string::npos) continue;
    seen = true;
    EXPECT_EQ(result.err, "Runtime error 101: write ./SECTTEMP.D8A (no space left on device)\n");
    const std::string after = ReadFile(kSysopLog);
    EXPECT_TRUE(after.starts_with(log)) << after;
    // The scratch file is written after the night's commit: the game's files are all new.
    EXPECT_TRUE(after.ends_with(std::string("\r\n") + kRunStoppedLine +
                                "Runtime error 101: write ./SECTTEMP.D8A (no space left on "
                                "device); the night is done all the same\r\n"))
        << after;
  }
  EXPECT_TRUE(seen) << "no write of the temporary sector file";
}

#if KX_HAS_FAULT_SHIM
// An undo cut off part way: kxcheck warns and the run finishes it and goes on; a whole undo is
// the last night's state, and the report says what the last run changed is taken back.
TEST(AgreementTest, AnUnfinishedUndoIsFinishedByTheRunAndAnUndoneNightIsReportedSo) {
  ScratchDir scratch;
  const std::string bbs = scratch.path() + "/BBSV6";
  ControlRecord control = SampleControl();
  control.WormHoleOn = control.BlackHoleOn = control.PermaWarpsOn = 0;
  WriteSampleTree(bbs, control);
  MakeRing(bbs + "/" + kSectorFile);
  // A KX.ERR older than the nights that follow: a stop long mended.
  WriteFile(bbs + "/KX.ERR", "KXKORVEX.EXE DID NOT FIND :.\\KX.IBM\r\n");
  fs::last_write_time(bbs + "/KX.ERR", fs::file_time_type::clock::now() - std::chrono::hours(24));
  const std::string run = KorvexBinary() + " --no-pause KXGAME.CFG";
  ASSERT_EQ(Shell(bbs, run, true).code, 0);
  // Cut off right after its commit, the record that it began: before that it changed nothing.
  const std::string probe = scratch.path() + "/probe";
  fs::copy(bbs, probe, fs::copy_options::recursive);
  ASSERT_EQ(RunKorvexProcess(probe, scratch.path(), {"--undo", kControlFile},
                             {{"KX_SHIM_TRACE", probe + ".trace"}}, true, probe)
                .code,
            0);
  const int commit = ChangesUntil(probe + ".trace", [](const TraceLine& line) {
    return line.op == "write" && line.path.ends_with("/JOURNAL");
  });
  const ProcessResult cut = RunKorvexProcess(bbs, scratch.path(), {"--undo", kControlFile},
                                             {{"KX_SHIM_KILL_AFTER", std::to_string(commit)}}, true,
                                             scratch.path() + "/undo");
  ASSERT_TRUE(cut.signalled) << cut.out << cut.err;
  Outcome check = Shell(bbs, Kxcheck() + " --json KXGAME.CFG", true);
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find(R"("code":"undo_unfinished","severity":"warning")"), std::string::npos)
      << check.out;
  // The dry run finishes the undo in memory and goes on, as the run does.
  const Outcome dry = Shell(bbs, KorvexBinary() + " --dry-run KXGAME.CFG", true);
  EXPECT_EQ(dry.code, 0) << dry.out << dry.err;
  EXPECT_EQ(dry.err.find("The run would stop here"), std::string::npos) << dry.err;
  const Outcome next = Shell(bbs, run, true);
  EXPECT_EQ(next.code, 0) << next.out << next.err;
  check = Shell(bbs, Kxcheck() + " --json KXGAME.CFG", true);
  EXPECT_NE(check.out.find(R"("last_night":{"state":"finished")"), std::string::npos) << check.out;

  ASSERT_EQ(Shell(bbs, KorvexBinary() + " --undo KXGAME.CFG", true).code, 0);
  check = Shell(bbs, Kxcheck() + " --json KXGAME.CFG", true);
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find(R"("last_night":{"state":"undone")"), std::string::npos) << check.out;
  check = Shell(bbs, Kxcheck() + " KXGAME.CFG", true);
  EXPECT_NE(check.out.find("was taken back by kxkorvex --undo: the copy below is"),
            std::string::npos)
      << check.out;
}
#endif  // KX_HAS_FAULT_SHIM

}  // namespace
}  // namespace kx::test
