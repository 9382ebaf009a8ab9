// Runs the kxcheck program on a small BBS tree and checks its exit codes, and that it leaves
// every file as it found it, bytes and modification times.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "check/warp_analysis.h"
#include "common/bytes.h"
#include "common/control_record.h"
#include "common/sector_record.h"
#include "tests/test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteBytes;

struct FileState {
  std::string bytes;
  fs::file_time_type mtime;
  bool operator==(const FileState&) const = default;
};

// Every file of the tree, with its content and modification time.
std::map<std::string, FileState> Snapshot() {
  std::map<std::string, FileState> files;
  for (const auto& entry : fs::recursive_directory_iterator("bbs")) {
    if (entry.is_regular_file()) {
      files[entry.path().string()] = {ReadFile(entry.path()), fs::last_write_time(entry.path())};
    }
  }
  files["KXGAME.CFG"] = {ReadFile("KXGAME.CFG"), fs::last_write_time("KXGAME.CFG")};
  return files;
}

std::vector<uint8_t> SectorFile(const std::vector<WarpList>& lists) {
  std::vector<uint8_t> bytes;
  for (const WarpList& list : lists) {
    SectorRecord record;
    record.fill(0xA5);  // bytes the warps do not cover
    Put16(record.data() + kHoleSlotOffset, 0);
    for (int slot = 1; slot <= 6; ++slot) SetMapSlot(record, slot, list[slot - 1]);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

const std::vector<WarpList> kRing = {
    {2, 4, 0, 0, 0, 0}, {1, 3, 0, 0, 0, 0}, {2, 4, 0, 0, 0, 0}, {3, 1, 0, 0, 0, 0}};

// A sound universe of four sectors in a ring, with its settings, black hole and earlier copy.
void MakeTree() {
  fs::remove_all("bbs");
  fs::remove("KXGAME.CFG");
  test::MakeDirectory("bbs/data");
  ControlRecord control;
  control.SectorFileName = "HVSTWSEC.D8A";
  control.SettingsFileName = "ZIZAR.CFG";
  control.BbsPath = "bbs\\";
  control.DataPath = "bbs\\data\\";
  control.BlackHoleFileName = "KXBLK.SEC";
  control.WormHoleSector = 3;
  control.SectorCount = 4;
  const ControlImage image = EncodeControlRecord(control);
  WriteBytes("KXGAME.CFG", std::vector<uint8_t>(image.begin(), image.end()));
  WriteBytes("bbs/HVSTWSEC.D8A", SectorFile(kRing));
  std::vector<WarpList> before = kRing;
  before[2] = {2, 0, 0, 0, 0, 0};
  WriteBytes("bbs/SECTTEMP.D8A", SectorFile(before));
  WriteBytes("bbs/zizar.cfg", std::vector<uint8_t>(153, 7));
  WriteBytes("bbs/KXBLK.SEC", {2, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

// Sets every file's time a day back, so that a rewrite within the test would show.
void AgeFiles() {
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& [name, state] : Snapshot()) fs::last_write_time(name, old);
}

struct ProgramRun {
  int code;
  std::string out;
  std::string err;
};

ProgramRun RunKxcheck(const std::string& arguments, const std::string& prefix = "") {
  const std::string command =
      prefix + KXCHECK_PROGRAM + " " + arguments + " >stdout.txt 2>stderr.txt";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile("stdout.txt"),
          ReadFile("stderr.txt")};
}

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
      {"sound", [] {}, "KXGAME.CFG", 0, "Result: the universe is sound", ""},
      {"sound as JSON", [] {}, "--json KXGAME.CFG", 0, "\"sound\":true,", ""},
      {"JSON option after the file", [] {}, "KXGAME.CFG --json", 0, "\"changed\":[{\"sector\":3,",
       ""},
      {"warp out of range",
       [] {
         std::vector<WarpList> lists = kRing;
         lists[1][2] = 5;
         WriteBytes("bbs/HVSTWSEC.D8A", SectorFile(lists));
       },
       "KXGAME.CFG", 2, "sector 2 slot 3: 5", ""},
      {"unreachable sector",
       [] {
         std::vector<WarpList> lists = kRing;
         lists[0] = {2, 0, 0, 0, 0, 0};
         lists[2] = {2, 0, 0, 0, 0, 0};
         WriteBytes("bbs/HVSTWSEC.D8A", SectorFile(lists));
       },
       "KXGAME.CFG", 2, "1 sector not reachable from sector 1", ""},
      {"no parameter", [] {}, "--json", 1, "", "No Config file specified!"},
      {"two parameters", [] {}, "KXGAME.CFG KXGAME.CFG", 1, "No Config file specified!", ""},
      {"missing control file", [] {}, "NOSUCH.CFG", 1, "Cannot find Config file!", ""},
      {"missing sector file", [] { fs::remove("bbs/HVSTWSEC.D8A"); }, "KXGAME.CFG", 1, "",
       "cannot read the game's files under bbs\\"},
      {"missing settings file", [] { fs::remove("bbs/zizar.cfg"); }, "KXGAME.CFG", 1,
       "Result: the universe is sound", "cannot read the game settings file bbs\\ZIZAR.CFG"},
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

TEST(Kxcheck, NamesGameFilesThatTheRunCannotOpenForWriting) {
  test::ScratchDir scratch;
  MakeTree();
  // Root opens a read-only file for writing all the same: run the check as nobody then.
  std::string as_user;
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "no setpriv";
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      fs::permissions(entry.path(), fs::perms::all);
    }
    fs::permissions(".", fs::perms::all);
  }
  fs::permissions("bbs/KXBLK.SEC",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto before = Snapshot();
  const ProgramRun run = RunKxcheck("--json KXGAME.CFG", as_user);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find(R"("read_only_files":["bbs\\KXBLK.SEC"])"), std::string::npos) << run.out;
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace kx
