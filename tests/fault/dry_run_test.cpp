// The dry run against the run it predicts: it stops where the run stops, with the run's exit
// code, reports what the run changes, and leaves nothing on any disk, however it ends.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "console/screen.h"
#include "files/file_system.h"
#include "format/cp437.h"
#include "report/change_section.h"
#include "report/universe_files.h"
#include "report/warp_changes.h"
#include "run/korvex_command_line.h"
#include "run/night_commands.h"
#include "run/run_driver.h"
#include "tests/fake_clock.h"
#include "tests/fault/korvex_process.h"
#include "tests/fault/sample_tree.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Every name under `root` with its kind, size, mode, owner and times: what any change shows.
using Listing = std::map<std::string, std::string>;

Listing List(const std::string& root) {
  Listing listing;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat st;
    EXPECT_EQ(::lstat(item.path().c_str(), &st), 0);
    listing[fs::relative(item.path(), root).string()] =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
        std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
        std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_nsec) +
        (item.is_regular_file() ? " " + ReadFile(item.path()) : "");
  }
  return listing;
}

class DryRunTest : public ::testing::Test {
 protected:
  DryRunTest() {
    temporary_ = scratch_.path() + "/tmp";
    MakeDirectory(temporary_);
    ::chmod(scratch_.path().c_str(), 0777);
  }

  // A tree at `name` under the scratch folder; its BBS folder is returned.
  std::string Tree(const std::string& name) {
    const std::string bbs = scratch_.path() + "/" + name + "/BBS";
    WriteSampleTree(bbs, SampleControl());
    // The tree's folder takes the outputs of a run as another user.
    ::chmod(fs::path(bbs).parent_path().c_str(), 0777);
    return bbs;
  }

  // kxkorvex with `options` and the control file, in `bbs`, as the user `as` (the test's own
  // when none), with TMPDIR set to the test's own temporary folder unless `env` says otherwise.
  ProcessResult Korvex(const std::string& bbs, std::vector<std::string> options,
                       std::map<std::string, std::string> env = {},
                       const std::optional<passwd>& as = std::nullopt) {
    options.push_back(kControlFile);
    env.emplace("TMPDIR", temporary_);
    if (!as || as->pw_uid == ::geteuid()) return RunKorvexProcess(bbs, bbs, options, env, false);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(as->pw_gid) != 0 || ::setuid(as->pw_uid) != 0) ::_exit(99);
      if (!EndWithParent(parent)) ::_exit(99);
      const ProcessResult result = RunKorvexProcess(bbs, bbs, options, env, false);
      ::_exit(result.signalled ? 128 + result.code : result.code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ProcessResult result;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(bbs + ".out");
    result.err = ReadFile(bbs + ".err");
    return result;
  }

  ScratchDir scratch_;
  std::string temporary_;
};

// The run stops <=> the dry run says it would stop, with the same exit code; the dry run leaves
// its tree and the temporary folder as they were. Each case is set up on two like trees: one
// for the dry run, one for the real run.
TEST_F(DryRunTest, StopsWhereTheRunStopsWithTheRunsExitCode) {
  const std::optional<passwd> nobody = Nobody();
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    std::function<void(const std::string& bbs)> setup;
    bool as_nobody;   // the run as another user than root, so that permissions hold
    bool needs_root;  // to give files to another user
    bool stops;
    const char* reason;  // in the dry run's "would stop here" line
  };
  const std::vector<Case> cases = {
      {"normal run", [](const std::string&) {}, false, false, false, ""},
      {"root on another user's tree",
       [&](const std::string& bbs) { GiveTreeTo(bbs, nobody->pw_uid, nobody->pw_gid); }, false,
       true, true, "belongs to user nobody, and kxkorvex does not run as root on it"},
      {"settings file a link of another user",
       [&](const std::string& bbs) {
         const std::string settings = bbs + "/" + kSettingsFile;
         fs::rename(settings, bbs + "/real.cfg");
         ASSERT_EQ(::symlink("real.cfg", settings.c_str()), 0);
         ASSERT_EQ(::lchown(settings.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
       },
       false, true, true, "is a link that belongs to user nobody"},
      {"read-only tree",
       [](const std::string& bbs) {
         for (const auto& item : fs::recursive_directory_iterator(bbs)) {
           ::chmod(item.path().c_str(), item.is_directory() ? 0555 : 0444);
         }
         ::chmod(bbs.c_str(), 0555);
       },
       true, true, true, "(the control file): not readable and writable for user nobody"},
      {"read-only folders, writable files",
       [](const std::string& bbs) {
         for (const auto& item : fs::recursive_directory_iterator(bbs)) {
           ::chmod(item.path().c_str(), item.is_directory() ? 0555 : 0666);
         }
         ::chmod(bbs.c_str(), 0555);
       },
       true, true, true, "Runtime error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && (!root || !nobody)) continue;  // needs root and a user nobody
    std::string dry_bbs = Tree("dry-" + std::to_string(&c - cases.data()));
    std::string real_bbs = Tree("real-" + std::to_string(&c - cases.data()));
    c.setup(dry_bbs);
    c.setup(real_bbs);
    const std::optional<passwd> as = c.as_nobody ? nobody : std::nullopt;
    const Listing tree_before = List(dry_bbs);
    const Listing temporary_before = List(temporary_);
    const ProcessResult dry = Korvex(dry_bbs, {"--dry-run"}, {}, as);
    const ProcessResult real = Korvex(real_bbs, {}, {}, as);
    EXPECT_EQ(dry.code, real.code) << dry.out << dry.err << real.out << real.err;
    EXPECT_EQ(real.code != 0, c.stops) << real.out << real.err;
    const size_t stop = dry.err.find("The run would stop here: ");
    EXPECT_EQ(stop != std::string::npos, c.stops) << dry.err;
    if (c.stops) {
      EXPECT_NE(dry.err.find(c.reason, stop), std::string::npos) << dry.err;
    } else {
      // What the run checks before its first change comes first, each file with its path.
      EXPECT_NE(dry.out.find("Before the first change the run checks:\n  the game settings file " +
                             dry_bbs + "/" + kSettingsFile + ": passed\n"),
                std::string::npos)
          << dry.out;
    }
    EXPECT_EQ(List(dry_bbs), tree_before);
    EXPECT_EQ(List(temporary_), temporary_before);
  }
}

// With any TMPDIR the dry run works, and writes nothing there: a relative one ("." is the
// tree's own folder), one that is missing, one it may not write.
TEST_F(DryRunTest, WorksWhateverTheTemporaryFolder) {
  const std::string bbs = Tree("tree");
  const std::string unwritable = scratch_.path() + "/locked";
  MakeDirectory(unwritable);
  ::chmod(unwritable.c_str(), 0500);
  for (const std::string& tmpdir : {std::string("."), std::string("tmp"), std::string(""),
                                    scratch_.path() + "/missing", unwritable}) {
    SCOPED_TRACE(tmpdir);
    const Listing before = List(bbs);
    const ProcessResult dry = Korvex(bbs, {"--dry-run"}, {{"TMPDIR", tmpdir}});
    EXPECT_EQ(dry.code, 0) << dry.out << dry.err;
    EXPECT_NE(dry.out.find("Warps the run would change in"), std::string::npos) << dry.out;
    EXPECT_EQ(List(bbs), before);
  }
}

// Under the shim, no call of the dry run changes anything under the scratch folder, which holds
// the tree and TMPDIR: no lock file, KX.ERR, backup folder or staging name, not even for a run
// that would stop.
TEST_F(DryRunTest, MakesNoChangingFileCallAtAll) {
  if (ShimLibrary().empty()) GTEST_SKIP() << "no shim in sanitizer builds";
  const std::string bbs = Tree("tree");
  const std::string trace =
      scratch_.path() + "/../" + fs::path(scratch_.path()).filename().string() + ".trace";
  for (bool missing_settings : {false, true}) {
    if (missing_settings) fs::remove(bbs + "/" + kSettingsFile);
    fs::remove(trace);
    const ProcessResult dry = RunKorvexProcess(bbs, scratch_.path(), {"--dry-run", kControlFile},
                                               {{"KX_SHIM_TRACE", trace}, {"TMPDIR", temporary_}},
                                               true, scratch_.path() + "/dry");
    EXPECT_EQ(dry.code, missing_settings ? 1 : 0) << dry.out << dry.err;
    const std::vector<TraceLine> lines = ReadTrace(trace);
    EXPECT_FALSE(lines.empty());
    for (const TraceLine& line : lines) {
      EXPECT_NE(line.kind, '+') << line.op << " " << line.path;
    }
  }
  fs::remove(trace);
}

// Killed by a signal at any moment, or its output cut short by a pipe that closes, the dry run
// leaves the tree and TMPDIR as they were.
TEST_F(DryRunTest, InterruptedLeavesNothingAnywhere) {
  const std::string bbs = Tree("tree");
  const std::string& tree = bbs;
  const Listing tree_before = List(tree), temporary_before = List(temporary_);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const int delay_ms : {0, 2, 5, 10}) {
      SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(delay_ms) + " ms");
      const KorvexProcess process =
          StartKorvexProcess(bbs, bbs, {"--dry-run", kControlFile}, {{"TMPDIR", temporary_}}, false,
                             scratch_.path() + "/run");
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      ::kill(process.pid, signal);
      int status = 0;
      ::waitpid(process.pid, &status, 0);
      EXPECT_EQ(List(tree), tree_before);
      EXPECT_EQ(List(temporary_), temporary_before);
    }
  }
  const std::string command = "cd '" + bbs + "' && TMPDIR='" + temporary_ + "' '" + KorvexBinary() +
                              "' --dry-run " + kControlFile + " | head -n 3 >'" + scratch_.path() +
                              "/head.out'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(scratch_.path() + "/head.out").substr(0, 9), "Dry run: ");
  EXPECT_EQ(List(tree), tree_before);
  EXPECT_EQ(List(temporary_), temporary_before);
}

// What the dry run predicts is what a run with the same draws does: the warps it changes, the
// lines it adds to the sysop log and the bulletin. Both run in this process with one clock.
TEST_F(DryRunTest, ReportsWhatTheRunDoes) {
  const std::string dry_bbs = Tree("dry");
  const std::string real_bbs = Tree("real");
  const std::string sector_before = ReadFile(real_bbs + "/" + kSectorFile);
  const std::string sysop_before = ReadFile(real_bbs + "/" + kSysopLog);
  const std::string user_before = ReadFile(real_bbs + "/" + kUserLog);

  ASSERT_EQ(::chdir(dry_bbs.c_str()), 0);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  FakeClock dry_clock;
  const int dry_code = DryRunCommand(
      RealFileSystem(), ParseKorvexCommandLine({"--dry-run", kControlFile}), dry_clock, out, err);
  std::string report;
  std::rewind(out);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) report.append(buffer, n);
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(dry_code, 0);

  ASSERT_EQ(::chdir(real_bbs.c_str()), 0);
  TextScreen screen;
  FakeClock real_clock;
  ClockWithoutPauses quiet(real_clock);
  EXPECT_EQ(
      RunKorvex(RealFileSystem(), {kControlFile}, screen, quiet, RunOptions{.kept_backups = 0}), 0);
  ASSERT_EQ(::chdir(scratch_.path().c_str()), 0);

  WriteFile(scratch_.path() + "/before.d8a", sector_before);
  ChangeSection section;
  section.file_name = std::string(".\\") + kSectorFile;
  const auto old_warps =
      ReadOptionalSectorFileWarps(RealFileSystem(), scratch_.path() + "/before.d8a");
  const auto new_warps =
      ReadOptionalSectorFileWarps(RealFileSystem(), real_bbs + "/" + kSectorFile);
  ASSERT_TRUE(old_warps && new_warps);
  section.present = true;
  section.before_records = old_warps->records.size();
  section.changes = CompareWarps(old_warps->records, new_warps->records);
  ASSERT_FALSE(section.changes.empty());
  const std::string expected_sectors =
      RenderChangesText(section, "Warps the run would change in " + section.file_name,
                        "Compared with the sector file as it is now.");
  EXPECT_NE(report.find(expected_sectors), std::string::npos) << report << "\nexpected:\n"
                                                              << expected_sectors;

  for (const auto& [before, path] : {std::pair{sysop_before, std::string(kSysopLog)},
                                     std::pair{user_before, std::string(kUserLog)}}) {
    const std::string after = ReadFile(real_bbs + "/" + path);
    ASSERT_GT(after.size(), before.size()) << path;
    std::string added = after.substr(before.size());
    size_t lines = 0;
    for (size_t start = 0, end; (end = added.find("\r\n", start)) != std::string::npos;
         start = end + 2, ++lines) {
      const std::string line = "  " + Cp437ToUtf8(added.substr(start, end - start)) + "\n";
      EXPECT_NE(report.find(line), std::string::npos) << path << ": " << line;
    }
    EXPECT_GT(lines, 0u) << path;
  }
  EXPECT_EQ(ReadFile(dry_bbs + "/" + kSectorFile), sector_before);
}

}  // namespace
}  // namespace kx::test
