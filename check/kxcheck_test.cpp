// Runs the kxcheck program on a small BBS tree and checks its exit codes, and that it leaves
// every file as it found it, bytes and modification times.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "check/check_command_line.h"
#include "check/check_run.h"
#include "files/file_system.h"
#include "format/bytes.h"
#include "format/control_record.h"
#include "format/sector_record.h"
#include "report/warp_analysis.h"
#include "rules/night_journal.h"
#include "rules/universe_lock.h"
#include "tests/faulty_file_system.h"
#include "tests/test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteBytes;
using test::WriteControlFile;

// The comparison covers both members, so a file rewritten with the same bytes still counts as
// changed through its time.
struct FileState {
  std::string bytes;
  fs::file_time_type mtime;
  bool operator==(const FileState&) const = default;
};

// Every file of the tree, with its content and modification time.
std::map<std::string, FileState> Snapshot() {
  // Keyed by path, so a file that kxcheck created or removed would show as a difference too.
  std::map<std::string, FileState> files;
  for (const auto& entry : fs::recursive_directory_iterator("bbs")) {
    // Passes over the FIFOs, directories and the link to /dev/zero that some cases put in the
    // tree. Reading a FIFO here would wait for a writer, and /dev/zero has no end.
    if (entry.is_regular_file()) {
      files[entry.path().string()] = {ReadFile(entry.path()), fs::last_write_time(entry.path())};
    }
  }
  // The control file lies beside bbs, not in it, so the loop above misses it. It too may be a
  // FIFO, a directory or absent in a case.
  if (fs::is_regular_file("KXGAME.CFG")) {
    files["KXGAME.CFG"] = {ReadFile("KXGAME.CFG"), fs::last_write_time("KXGAME.CFG")};
  }
  return files;
}

// Writes one record for each list, in sector order: lists[0] becomes sector 1.
std::vector<uint8_t> SectorFile(const std::vector<WarpList>& lists) {
  std::vector<uint8_t> bytes;
  for (const WarpList& list : lists) {
    SectorRecord record;
    record.fill(0xA5);  // bytes the warps do not cover
    // Clears the filler from this field, which would otherwise hold 0xA5A5.
    Put16(record.data() + kHoleSlotOffset, 0);
    // Slots count from 1 and the list's elements from 0, hence slot - 1.
    for (int slot = 1; slot <= 6; ++slot) SetMapSlot(record, slot, list[slot - 1]);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Element 0 is sector 1. The warps run both ways round the ring 1-2-3-4-1, and 0 fills the unused
// slots, so every sector can be reached from sector 1.
const std::vector<WarpList> kRing = {
    {2, 4, 0, 0, 0, 0}, {1, 3, 0, 0, 0, 0}, {2, 4, 0, 0, 0, 0}, {3, 1, 0, 0, 0, 0}};

// A sound universe of four sectors in a ring, with its settings, black hole and earlier copy.
void MakeTree() {
  fs::remove_all("bbs");
  for (const char* file : {"KXGAME.CFG", "KX.ERR"}) fs::remove(file);
  test::MakeDirectory("bbs/data");
  ControlRecord control;
  control.SectorFileName = "HVSTWSEC.D8A";
  control.SettingsFileName = "ZIZAR.CFG";
  control.BbsPath = "bbs\\";
  control.DataPath = "bbs\\data\\";
  control.BlackHoleFileName = "KXBLK.SEC";
  control.SysopLogName = "ZIZAR.LOG";
  control.UserLogName = "HVSTWUSR.LOG";
  control.WormHoleSector = 3;
  control.SectorCount = 4;
  WriteControlFile("KXGAME.CFG", control);
  WriteBytes("bbs/HVSTWSEC.D8A", SectorFile(kRing));
  std::vector<WarpList> before = kRing;
  before[2] = {2, 0, 0, 0, 0, 0};
  WriteBytes("bbs/SECTTEMP.D8A", SectorFile(before));
  WriteBytes("bbs/zizar.cfg", std::vector<uint8_t>(153, 7));
  WriteBytes("bbs/KXBLK.SEC", {2, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The start screen and the bulletin template of the directory the run starts in, the logs.
  for (const char* file : {"KX.IBM", "KXKORVEX.IBM", "bbs/data/ZIZAR.LOG", "bbs/data/HVSTWUSR.LOG"})
    test::WriteFile(file, "text\r\n");
}

// Sets every file's time a day back, so that a rewrite within the test would show.
void AgeFiles() {
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // Taking the names from Snapshot leaves special files alone; setting the time through the link
  // would aim at /dev/zero itself.
  for (const auto& [name, state] : Snapshot()) fs::last_write_time(name, old);
}

// The ordinary file goes first, because mkfifo fails on a name that exists. A failed ASSERT_EQ
// leaves only this helper, not the test that called it.
void MakeFifo(const std::string& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

void MakeDirectoryAt(const std::string& path) {
  fs::remove(path);
  fs::create_directory(path);
}

// A night's journal in the backup folder as a run cut off before its end leaves it, open to
// `mode`.
void WriteCutOffNight(mode_t mode, const std::string& header = kJournalHeader) {
  const std::string folder = "bbs/KXBACKUP/20261224-004512";
  fs::create_directories(folder);
  ::chmod("bbs/KXBACKUP", 0700);
  ::chmod(folder.c_str(), 0700);
  test::WriteFile(folder + "/JOURNAL", JournalLine(header + " 20261224-004512 backup") +
                                           JournalLine("file settings - - bbs/zizar.cfg"));
  ::chmod((folder + "/JOURNAL").c_str(), mode);
}

// That night's folder back under its private name, as a night stopped before its folder took
// the night's own name leaves it (or, with an earlier version's journal, before its commit).
void MakeNightPrivate() {
  fs::rename("bbs/KXBACKUP/20261224-004512", "bbs/KXBACKUP/.night-20261224-004512");
}

// An earlier version's run without a backup, cut off in its black hole's step: its folder keeps
// its private name and holds only the black hole's pair, which the next start completes.
void WriteEarlierBlackHoleNight() {
  const std::string folder = "bbs/KXBACKUP/.night-20261224-004512";
  fs::create_directories(folder);
  ::chmod("bbs/KXBACKUP", 0700);
  ::chmod(folder.c_str(), 0700);
  const std::string print = FingerprintOf(std::vector<uint8_t>{1, 2, 3}).Text();
  BlackHoleEntry entry;
  entry.sector = 20;
  test::WriteFile(folder + "/JOURNAL",
                  JournalLine(std::string(kEarlierJournalHeader) + " 20261224-004512 nobackup") +
                      JournalLine("blackhole " + print + " " + print + " " + EntryText(entry) +
                                  " " + EntryText(entry)));
  ::chmod((folder + "/JOURNAL").c_str(), 0600);
}

// What one run of the program left behind; the code is -1 when the command did not exit normally,
// for example when a signal ended it.
struct ProgramRun {
  int code;
  std::string out;
  std::string err;
};

// A kxcheck that hangs is killed after a few seconds and fails the test with exit code 124.
ProgramRun RunKxcheck(const std::string& arguments, const std::string& prefix = "") {
  // The prefix stands before timeout, so variables or a change of user reach kxcheck through it.
  // The shell opens the output files itself, before any change of user, so that user needs no
  // right to write here. They lie outside bbs and do not disturb Snapshot.
  const std::string command = prefix + "timeout 10 " + KXCHECK_PROGRAM + " " + arguments +
                              " >stdout.txt 2>stderr.txt </dev/null";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code, so the code has to be taken out of it.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile("stdout.txt"),
          ReadFile("stderr.txt")};
}

// One row of the table. An empty out or err matches whatever was written, as an empty string is
// found in any text; it does not demand that the stream be empty.
struct Case {
  const char* name;
  std::function<void()> change;  // made to the sound tree before the run
  const char* arguments;
  int code;
  const char* out;  // text that standard output holds
  const char* err;  // text that standard error holds
};

TEST(Kxcheck, ExitCodesAndNoFileChanged) {
  const Case cases[] = {
      {"sound", [] {}, "KXGAME.CFG", 0,
       "Universe health report for KXGAME.CFG\n  Verdict: sound.\n", ""},
      {"sound as JSON", [] {}, "--json KXGAME.CFG", 0,
       "{\"schema_version\":1,\"control_file\":\"KXGAME.CFG\",", ""},
      {"JSON option after the file", [] {}, "KXGAME.CFG --json", 0, "\"changed\":[{\"sector\":3,",
       ""},
      {"warp out of range",
       [] {
         std::vector<WarpList> lists = kRing;
         lists[1][2] = 5;
         WriteBytes("bbs/HVSTWSEC.D8A", SectorFile(lists));
       },
       "KXGAME.CFG", 2, "sector 2, warp 3 leads to 5", ""},
      {"warp out of range as JSON",
       [] {
         std::vector<WarpList> lists = kRing;
         lists[1][2] = 5;
         WriteBytes("bbs/HVSTWSEC.D8A", SectorFile(lists));
       },
       "--json KXGAME.CFG", 2,
       "\"findings\":[{\"code\":\"warp_out_of_range\",\"severity\":\"error\",\"sectors\":[[2,"
       "2]],\"text\":\"1 warp leads outside",
       ""},
      {"unreachable sector",
       [] {
         std::vector<WarpList> lists = kRing;
         lists[0] = {2, 0, 0, 0, 0, 0};
         lists[2] = {2, 0, 0, 0, 0, 0};
         WriteBytes("bbs/HVSTWSEC.D8A", SectorFile(lists));
       },
       "KXGAME.CFG", 2, "error: 1 sector cannot be reached from sector 1 by following warps: 4.",
       ""},
      {"no parameter", [] {}, "--json", 1, "",
       "No Config file specified!\nTry 'kxcheck --help' for more information.\n"},
      {"two parameters", [] {}, "KXGAME.CFG OTHER.CFG", 1, "",
       "kxcheck: one control file is taken, and 'OTHER.CFG' is one more: kxcheck [OPTION]... "
       "CONTROL_FILE\nTry 'kxcheck --help' for more information.\n"},
      {"missing control file", [] {}, "NOSUCH.CFG", 1, "Cannot find Config file!", ""},
      // Files the run stops on before its first change: errors of the report.
      // As JSON, whose text is not wrapped to the width of a report whatever the path's length.
      {"missing sector file", [] { fs::remove("bbs/HVSTWSEC.D8A"); }, "--json KXGAME.CFG", 2,
       "/bbs/HVSTWSEC.D8A (the sector file): missing.", ""},
      {"missing settings file", [] { fs::remove("bbs/zizar.cfg"); }, "--json KXGAME.CFG", 2,
       "{\"code\":\"file_missing\",\"severity\":\"error\",\"sectors\":[],\"text\":\"",
       "cannot read the game settings file bbs\\ZIZAR.CFG"},
      // Special files at a game file's name: a clear stop, never a wait or an endless read.
      {"FIFO as the control file", [] { MakeFifo("KXGAME.CFG"); }, "KXGAME.CFG", 1,
       "Cannot read Config file KXGAME.CFG: Runtime error 5: open KXGAME.CFG (a FIFO, not a "
       "regular file).\nName the control file itself.",
       ""},
      {"directory as the control file", [] { MakeDirectoryAt("KXGAME.CFG"); }, "KXGAME.CFG", 1,
       "open KXGAME.CFG (a directory, not a regular file)", ""},
      {"FIFO as the sector file", [] { MakeFifo("bbs/HVSTWSEC.D8A"); }, "KXGAME.CFG", 2,
       "error: bbs\\HVSTWSEC.D8A (the sector file) is a FIFO, not a regular file.", ""},
      {"/dev/zero as the sector file",
       [] {
         fs::remove("bbs/HVSTWSEC.D8A");
         fs::create_symlink("/dev/zero", "bbs/HVSTWSEC.D8A");
       },
       "KXGAME.CFG", 2, "(the sector file) is a character device, not a", ""},
      {"FIFO as the earlier copy", [] { MakeFifo("bbs/SECTTEMP.D8A"); }, "KXGAME.CFG", 1, "",
       "open bbs/SECTTEMP.D8A (a FIFO"},
      {"FIFO as the settings file", [] { MakeFifo("bbs/zizar.cfg"); }, "--json KXGAME.CFG", 2,
       "\"code\":\"run_refused\"", "open bbs/zizar.cfg (a FIFO"},
      {"a run cut off before its end", [] { WriteCutOffNight(0600); }, "KXGAME.CFG", 0,
       "warning: The run of 2026-12-24 00:45:12 was cut off before its end. The next\n", ""},
      {"an earlier run without a backup cut off in its black hole",
       [] { WriteEarlierBlackHoleNight(); }, "KXGAME.CFG", 0,
       "warning: The run of 2026-12-24 00:45:12 was cut off before its end. The next\n", ""},
      // A run killed before its commit changed nothing: its folder is no night to finish. The
      // journal is under its staging name until the commit; an earlier version's journal in a
      // folder under its private name was never committed either (it committed by the folder's
      // rename).
      {"a run killed before its commit",
       [] {
         WriteCutOffNight(0600);
         MakeNightPrivate();
         fs::rename("bbs/KXBACKUP/.night-20261224-004512/JOURNAL",
                    std::string("bbs/KXBACKUP/.night-20261224-004512/") + kStagedJournalName);
       },
       "KXGAME.CFG", 0, "Verdict: sound.\n", ""},
      {"an earlier version's run killed before its commit",
       [] {
         WriteCutOffNight(0600, kSecondJournalHeader);
         MakeNightPrivate();
       },
       "KXGAME.CFG", 0, "Verdict: sound.\n", ""},
      {"a run cut off after its commit, before its folder took its name",
       [] {
         WriteCutOffNight(0600);
         MakeNightPrivate();
       },
       "KXGAME.CFG", 0,
       "warning: The run of 2026-12-24 00:45:12 was cut off before its end. The next\n", ""},
      {"a journal others could have written", [] { WriteCutOffNight(0666); }, "--json KXGAME.CFG",
       2, "\"code\":\"journal_unreadable\",\"severity\":\"error\"", ""},
      {"FIFO as the black-hole data file", [] { MakeFifo("bbs/KXBLK.SEC"); }, "KXGAME.CFG", 1,
       "The black-hole data file bbs\\KXBLK.SEC is there but cannot be read",
       "cannot read the black-hole data file bbs\\KXBLK.SEC: Runtime error 5: open "
       "bbs/KXBLK.SEC (a FIFO"},
  };
  test::ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeTree();
    c.change();
    AgeFiles();
    const auto before = Snapshot();
    const ProgramRun run = RunKxcheck(c.arguments);
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(Snapshot(), before);
  }
}

// kxcheck opened the control file for writing, so a user who may only read the tree got
// "Cannot find Config file!" and no report.
TEST(Kxcheck, ReportsToAUserWhoMayOnlyReadAndNamesFilesTheRunCannotWrite) {
  test::ScratchDir scratch;
  MakeTree();
  // Root may write any file: run the check as nobody then, on a tree that nobody may only read.
  std::string as_user;
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "no setpriv";
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const auto owner_writes = read_only | fs::perms::owner_write;
  const auto directory =
      owner_writes | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    fs::permissions(entry.path(), entry.is_directory() ? directory : owner_writes);
  }
  fs::permissions(".", directory);
  fs::permissions("bbs/KXBLK.SEC", read_only);
  // Root may write any file: the tree then belongs to another user, for whom the run works.
  if (!as_user.empty()) {
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      ASSERT_EQ(::lchown(entry.path().c_str(), 65533, 65533), 0);
    }
  }
  // The owner's backup folder, which a reader cannot enter.
  fs::create_directory("bbs/KXBACKUP");
  fs::permissions("bbs/KXBACKUP", fs::perms::owner_all);
  const auto before = Snapshot();
  ProgramRun run = RunKxcheck("--json KXGAME.CFG", as_user);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find(R"("read_only_files":["bbs\\KXBLK.SEC"])"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(R"("code":"file_not_writable","severity":"warning")"), std::string::npos)
      << run.out;
  if (!as_user.empty()) {
    EXPECT_NE(run.out.find(R"("code":"journal_closed","severity":"warning")"), std::string::npos)
        << run.out;
    // The universe lock is the owner's too: the report is made without it, and says so.
    EXPECT_NE(run.err.find("kxcheck: cannot take the universe lock " + fs::current_path().string() +
                           "/bbs/KXBACKUP/kxkorvex.lock (Permission denied), so a run at work "
                           "meanwhile may show half done in this report.\n"),
              std::string::npos)
        << run.err;
  }
  run = RunKxcheck("KXGAME.CFG", as_user);
  EXPECT_NE(run.out.find("warning: The black-hole data file bbs\\KXBLK.SEC cannot be opened"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Snapshot(), before);
  // The run puts its new files beside the game's: a directory its owner may not write stops it.
  fs::permissions("bbs", directory & ~fs::perms::owner_write);
  run = RunKxcheck("--json KXGAME.CFG", as_user);
  fs::permissions("bbs", directory);
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.out.find(R"({"code":"directory_not_writable","severity":"error")"),
            std::string::npos)
      << run.out;
  // A file of another user in the owner's tree: the run, as the owner, may not write it, whatever
  // its owner's bits say.
  if (!as_user.empty()) {
    ASSERT_EQ(::chown("bbs/zizar.cfg", 0, 0), 0);
    run = RunKxcheck("--json KXGAME.CFG", as_user);
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_NE(run.out.find(R"({"code":"file_not_writable","severity":"error","sectors":[],)"
                           R"("text":")" +
                           fs::current_path().string() + "/bbs/zizar.cfg (the game settings file)"),
              std::string::npos)
        << run.out;
    ASSERT_EQ(::chown("bbs/zizar.cfg", 65533, 65533), 0);
    // With the black hole on, its data file must open for reading and writing as the owner: a
    // reader who may not open it so is no reason for an error, the owner's read-only file is.
    const std::string bytes = ReadFile("KXGAME.CFG");
    ControlImage read{};
    std::copy_n(bytes.begin(), read.size(), read.begin());
    ControlRecord control = DecodeControlRecord(read);
    control.BlackHoleOn = 1;
    WriteControlFile("KXGAME.CFG", control);
    ASSERT_EQ(::chown("KXGAME.CFG", 65533, 65533), 0);
    fs::permissions("bbs/KXBLK.SEC", owner_writes);
    run = RunKxcheck("--json KXGAME.CFG", as_user);
    EXPECT_EQ(run.out.find("cannot be opened for reading and writing"), std::string::npos)
        << run.out;
    fs::permissions("bbs/KXBLK.SEC", read_only);
    run = RunKxcheck("--json KXGAME.CFG", as_user);
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_NE(run.out.find("cannot be opened for reading and writing"), std::string::npos)
        << run.out;
  }
}

TEST(Kxcheck, RefusesWhileARunHoldsTheUniverse) {
  test::ScratchDir scratch;
  MakeTree();
  // Before any run there is no lock file, and kxcheck makes none.
  EXPECT_EQ(RunKxcheck("KXGAME.CFG").code, 0);
  EXPECT_FALSE(std::filesystem::exists("bbs/KXBACKUP"));
  {
    const LockAttempt run_lock =
        UniverseLock::TryAcquire(RealFileSystem(), "bbs/KXBACKUP", UniverseLock::Mode::kExclusive);
    ASSERT_TRUE(run_lock.lock);
    const ProgramRun run = RunKxcheck("KXGAME.CFG");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "kxcheck: another program is changing the universe right now (it holds the "
              "lock " +
                  std::filesystem::current_path().string() +
                  "/bbs/KXBACKUP/kxkorvex.lock); run kxcheck again when it has "
                  "finished.\n");
  }
  // Another reader does not keep it out.
  const LockAttempt reader_lock =
      UniverseLock::TryAcquire(RealFileSystem(), "bbs/KXBACKUP", UniverseLock::Mode::kShared);
  ASSERT_TRUE(reader_lock.lock);
  EXPECT_EQ(RunKxcheck("KXGAME.CFG").code, 0);
}

// A failed read of the control file ended kxcheck with "terminate called" and exit 134.
TEST(Kxcheck, AFailedReadOfTheControlFileEndsInAMessage) {
  test::ScratchDir scratch;
  MakeTree();
  test::FaultPlan plan;
  plan.fail_op = "read";
  plan.fail_at = 1;
  plan.fail_errno = EIO;
  test::FaultyFileSystem files(scratch.path(), plan);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  const int code = RunCheck(files, CheckOptions{}, {"KXGAME.CFG"}, out, err);
  EXPECT_EQ(files.failed_path(), "KXGAME.CFG");
  EXPECT_EQ(code, 1);
  const auto text = [](std::FILE* file) {
    std::string content(static_cast<size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    content.resize(std::fread(content.data(), 1, content.size(), file));
    std::fclose(file);
    return content;
  };
  const std::string shown = text(out);
  text(err);
  EXPECT_NE(shown.find("Cannot read Config file KXGAME.CFG: Runtime error 100: read "),
            std::string::npos)
      << shown;
}

#if KXCHECK_HAS_FAULT_SHIM
// The same for the program itself, under the fault shim.
TEST(Kxcheck, AFailedReadOfTheControlFileEndsInAMessageOfTheProgram) {
  test::ScratchDir scratch;
  MakeTree();
  const ProgramRun run = RunKxcheck(
      "KXGAME.CFG", "KX_SHIM_ROOT=" + scratch.path() + " KX_SHIM_FAIL_OP=read KX_SHIM_FAIL_AT=1 " +
                        "KX_SHIM_FAIL_ERRNO=5 LD_PRELOAD=" + KXCHECK_FAULT_SHIM + " ");
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_NE(run.out.find("Cannot read Config file KXGAME.CFG: Runtime error 100: read "),
            std::string::npos)
      << run.out << run.err;
}
#endif  // KXCHECK_HAS_FAULT_SHIM

TEST(Kxcheck, DrawsWhatTheLastRunChangedForGraphviz) {
  test::ScratchDir scratch;
  MakeTree();
  // Sector 1 loses its warp to 3 and sector 3 gains one to 4; the black hole is sector 2.
  std::vector<WarpList> before = kRing;
  // The earlier copy is the state before the run. A warp found only there is drawn red and dashed,
  // one found only in the sector file dark green, and 1 to 2, present in both, gray.
  before[0] = {2, 4, 3, 0, 0, 0};
  before[2] = {2, 0, 0, 0, 0, 0};
  WriteBytes("bbs/SECTTEMP.D8A", SectorFile(before));
  const ProgramRun run = RunKxcheck("--dot KXGAME.CFG");
  EXPECT_EQ(run.code, 0) << run.err;
  // Searching backwards from position 0 can match only at the very start, so nothing may come
  // before the graph.
  EXPECT_EQ(run.out.rfind("digraph universe_changes {\n", 0), 0u) << run.out;
  for (const char* line :
       {"  s1 -> s3 [color=red, style=dashed];\n", "  s3 -> s4 [color=darkgreen, penwidth=2];\n",
        "  s1 -> s2 [color=gray60];\n", "\\nblack hole\""}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  // The checks on the text have been made by now; without Graphviz only the drawing is skipped.
  if (std::system("command -v dot >/dev/null") != 0) GTEST_SKIP() << "Graphviz is not installed";
  ASSERT_EQ(std::system("timeout 20 dot -Tsvg stdout.txt -o changes.svg 2>dot.txt"), 0)
      << ReadFile("dot.txt");
  const std::string svg = ReadFile("changes.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("black hole"), std::string::npos);
  // A complaint by dot would land here even if it still drew a picture and returned 0.
  EXPECT_EQ(ReadFile("dot.txt"), "");
}

}  // namespace
}  // namespace kx
