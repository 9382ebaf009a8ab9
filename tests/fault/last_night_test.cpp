// What kxcheck tells of the last night, and what --undo and --list-backups tell of the nights
// before it, after each way a night can end: an error before or after its commit, a signal, a
// refusal, a kill before or after its commit, an undo, a run without a backup; and nights named
// by a clock that ran ahead and then went back. Each runs the programs under the fault shim.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "rules/last_run.h"
#include "rules/night_journal.h"
#include "tests/fault/korvex_process.h"
#include "tests/fault/sample_tree.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

#if KX_HAS_FAULT_SHIM

constexpr std::time_t kNow = 1800000000;  // the shim's usual time
constexpr std::time_t kDay = 86400;

class LastNightTest : public ::testing::Test {
 public:
  LastNightTest() {
    UseMemoryDisk();
    scratch_.emplace();
    template_ = scratch_->path() + "/template";
    WriteSampleTree(template_, SampleControl());
  }

  std::string NewCase(const std::string& name) const {
    const std::string root = scratch_->path() + "/" + name;
    fs::remove_all(root);
    fs::copy(template_, root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return root;
  }

  static ProcessResult Korvex(const std::string& bbs, std::vector<std::string> options,
                              std::map<std::string, std::string> env = {}) {
    options.insert(options.begin(), "--no-pause");
    options.push_back(kControlFile);
    return RunKorvexProcess(bbs, bbs, options, env);
  }

  // kxcheck's report, with the clock at `now`.
  static ProcessResult Check(const std::string& bbs, const std::string& form,
                             std::time_t now = kNow) {
    std::vector<std::string> arguments = {kControlFile};
    if (!form.empty()) arguments.insert(arguments.begin(), form);
    return WaitKorvexProcess(StartProgramProcess(KXCHECK_PROGRAM, bbs, bbs, arguments,
                                                 {{"KX_SHIM_TIME", std::to_string(now)}}));
  }

  // The "last_night" object of kxcheck's JSON report.
  static std::string LastNightJson(const std::string& bbs) {
    const std::string json = Check(bbs, "--json").out;
    const size_t at = json.find("\"last_night\":{");
    if (at == std::string::npos) return json;
    return json.substr(at, json.find('}', at) - at + 1);
  }

  // The trace of a run on a copy of the case at `bbs`, as a probe for where to stop one.
  std::string Probe(const std::string& bbs) const {
    const std::string probe = scratch_->path() + "/probe";
    fs::remove_all(probe);
    fs::copy(bbs, probe, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::string trace = scratch_->path() + "/probe.trace";
    fs::remove(trace);
    EXPECT_EQ(Korvex(probe, {}, {{"KX_SHIM_TRACE", trace}}).code, 0);
    return trace;
  }

  // A run held at `hold_at`, and what `meanwhile` does before it is released.
  static ProcessResult HeldRun(const std::string& bbs, const std::string& hold_at,
                               const std::function<void(int pid)>& meanwhile) {
    const std::string release = bbs + ".release";
    const KorvexProcess run =
        StartKorvexProcess(bbs, bbs, {"--no-pause", kControlFile},
                           {{"KX_SHIM_HOLD", release}, {"KX_SHIM_HOLD_AT", hold_at}});
    for (int i = 0; i < 3000 && !Exists(release + ".held"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Exists(release + ".held")) << "never held at " << hold_at;
    meanwhile(run.pid);
    WriteFile(release, "");
    const ProcessResult result = WaitKorvexProcess(run);
    fs::remove(release);
    fs::remove(release + ".held");
    return result;
  }

  std::optional<ScratchDir> scratch_;
  std::string template_;
};

// The number of writes in the trace at `path` up to the last one into the file that is then
// given the name `name` (files are written unnamed, and named once whole).
int WritesUntil(const std::string& path, const std::string& name) {
  int writes = 0;
  for (const TraceLine& line : ReadTrace(path)) {
    if (line.op == "link" && line.path.find("/" + name + ".kxnew") != std::string::npos) break;
    if (line.kind == '+' && line.op == "write") ++writes;
  }
  return writes;
}

// kxcheck once told a night that a signal stopped as "stopped part way on an error", quoting an
// older night's "Runtime error 101", and a night that stopped before its first change (a full
// disk, the game writing meanwhile, a kill) as "finished": the night before.
TEST_F(LastNightTest, KxcheckTellsHowTheLastNightEndedFromItsOwnRecord) {
  struct Case {
    const char* name;
    // Makes the night under test; the tree has had one good night, then one that failed on a
    // full disk before its commit (which put "Runtime error 101" in the sysop log).
    std::function<void(LastNightTest&, const std::string& bbs)> night;
    const char* state;
    const char* changed;
    const char* report;  // in the JSON "report", when not empty
    const char* text;    // in kxcheck's text report
  };
  const std::vector<Case> cases = {
      {"error before the commit",
       [](LastNightTest&, const std::string& bbs) {
         // Writes 1 and 2 are the record of the run's start and the room for its end.
         EXPECT_EQ(Korvex(bbs, {},
                          {{"KX_SHIM_FAIL_OP", "write"},
                           {"KX_SHIM_FAIL_AT", "3"},
                           {"KX_SHIM_FAIL_ERRNO", "28"}})
                       .code,
                   101);
       },
       "stopped", "nothing", "Runtime error 101", "stopped by an error before its commit; nothing"},
      {"full disk at SECTTEMP.D8A, after the commit",
       [](LastNightTest& test, const std::string& bbs) {
         const int write = WritesUntil(test.Probe(bbs), "SECTTEMP.D8A");
         EXPECT_EQ(Korvex(bbs, {},
                          {{"KX_SHIM_FAIL_OP", "write"},
                           {"KX_SHIM_FAIL_AT", std::to_string(write)},
                           {"KX_SHIM_FAIL_ERRNO", "28"}})
                       .code,
                   101);
       },
       "stopped", "done", "Runtime error 101: write ./SECTTEMP.D8A",
       "stopped by an error with its night done"},
      {"SIGTERM during the steps",
       [](LastNightTest&, const std::string& bbs) {
         const ProcessResult run = HeldRun(bbs, "open:" + std::string(kSectorFile),
                                           [](int pid) { ::kill(pid, SIGTERM); });
         EXPECT_NE(run.err.find("stopped by SIGTERM"), std::string::npos) << run.err;
       },
       "signalled", "nothing", "stopped by SIGTERM", "stopped by a signal before its commit"},
      {"the game wrote meanwhile",
       [](LastNightTest&, const std::string& bbs) {
         const ProcessResult run = HeldRun(bbs, "new.sector", [&](int) {
           WriteFile(bbs + "/" + kSettingsFile, std::string(153, 'g'));
         });
         EXPECT_EQ(run.code, 1) << run.err;
       },
       "refused", "nothing", "was changed by another program", "refused to go on before its"},
      {"a missing required file",
       [](LastNightTest&, const std::string& bbs) {
         fs::remove(bbs + "/" + kSettingsFile);
         EXPECT_EQ(Korvex(bbs, {}).code, 1);
       },
       "refused", "nothing", "KXKORVEX.EXE DID NOT FIND :", "refused to go on before its"},
      {"killed before the commit",
       [](LastNightTest& test, const std::string& bbs) {
         const int kill = ChangesUntil(test.Probe(bbs), [](const TraceLine& line) {
           return line.op == "rename" && line.path.ends_with("LASTRUN.new");
         });
         EXPECT_TRUE(Korvex(bbs, {}, {{"KX_SHIM_KILL_AFTER", std::to_string(kill)}}).signalled);
       },
       "killed", "nothing", "", "killed (or its end could not be recorded) before its commit"},
      {"killed after the commit",
       [](LastNightTest& test, const std::string& bbs) {
         const int kill = ChangesUntil(test.Probe(bbs), [](const TraceLine& line) {
           return line.op == "rename" && line.path.find("/.night-") != std::string::npos;
         });
         EXPECT_TRUE(Korvex(bbs, {}, {{"KX_SHIM_KILL_AFTER", std::to_string(kill)}}).signalled);
       },
       "killed", "committed", "", "after its commit; the next start completes the night"},
      {"killed after the commit, completed by an undo that then refused",
       [](LastNightTest& test, const std::string& bbs) {
         const int kill = ChangesUntil(test.Probe(bbs), [](const TraceLine& line) {
           return line.op == "rename" && line.path.find("/.night-") != std::string::npos;
         });
         EXPECT_TRUE(Korvex(bbs, {}, {{"KX_SHIM_KILL_AFTER", std::to_string(kill)}}).signalled);
         const ProcessResult undo = Korvex(bbs, {"--undo", "--generation", "19990101-000000"});
         EXPECT_EQ(undo.code, 1) << undo.err;
         EXPECT_NE(undo.out.find("its changes are completed now"), std::string::npos) << undo.out;
       },
       "recovered", "done", "", "killed after its commit; the next start completed the night"},
      {"undone",
       [](LastNightTest&, const std::string& bbs) {
         EXPECT_EQ(Korvex(bbs, {}).code, 0);
         EXPECT_EQ(Korvex(bbs, {"--undo"}).code, 0);
       },
       "undone", "done", "", "taken back by kxkorvex --undo"},
      {"a run without a backup",
       [](LastNightTest&, const std::string& bbs) {
         EXPECT_EQ(Korvex(bbs, {"--no-backup"}).code, 0);
       },
       "finished", "done", "", "Last night                  finished (the run of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bbs = NewCase("case");
    ASSERT_EQ(Korvex(bbs, {}).code, 0);
    ASSERT_EQ(
        Korvex(
            bbs, {},
            {{"KX_SHIM_FAIL_OP", "write"}, {"KX_SHIM_FAIL_AT", "3"}, {"KX_SHIM_FAIL_ERRNO", "28"}})
            .code,
        101);
    c.night(*this, bbs);
    const std::string json = LastNightJson(bbs);
    EXPECT_NE(json.find("\"state\":\"" + std::string(c.state) + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"changed\":\"" + std::string(c.changed) + "\""), std::string::npos)
        << json;
    if (*c.report != '\0') {
      EXPECT_NE(json.find(c.report), std::string::npos) << json;
    }
    // Only the night's own report: not the earlier night's error from the sysop log.
    if (std::string(c.report).find("Runtime error") == std::string::npos) {
      EXPECT_EQ(json.find("Runtime error 101"), std::string::npos) << json;
    }
    const std::string text = Check(bbs, "").out;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(text.find("stopped part way"), std::string::npos) << text;
  }
}

// The run after a kill tells that the run before it was killed, and what that one left.
TEST_F(LastNightTest, TheRunAfterAKillTellsOfIt) {
  const std::string bbs = NewCase("killed");
  ASSERT_EQ(Korvex(bbs, {}).code, 0);
  const int kill = ChangesUntil(Probe(bbs), [](const TraceLine& line) {
    return line.op == "rename" && line.path.ends_with("LASTRUN.new");
  });
  ASSERT_TRUE(Korvex(bbs, {}, {{"KX_SHIM_KILL_AFTER", std::to_string(kill)}}).signalled);
  ASSERT_EQ(Korvex(bbs, {}, {{"KX_SHIM_TIME", std::to_string(kNow + 60)}}).code, 0);
  const std::string text = Check(bbs, "", kNow + 60).out;
  EXPECT_NE(text.find("finished (the run of 2027-01-15 08:01:00); the run before it, of "
                      "2027-01-15 08:00:00 (2), was killed before its commit and changed nothing"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("clock later than now"), std::string::npos) << text;
}

// An undo after a run without a backup said "the game has been played since" of the files only
// kxkorvex had written.
TEST_F(LastNightTest, UndoTellsARunWithoutABackupFromTheGamesPlay) {
  const std::string bbs = NewCase("nobackup");
  ASSERT_EQ(Korvex(bbs, {}).code, 0);
  ASSERT_EQ(Korvex(bbs, {"--no-backup"}, {{"KX_SHIM_TIME", std::to_string(kNow + kDay)}}).code, 0);
  ASSERT_EQ(Korvex(bbs, {"--no-backup"}, {{"KX_SHIM_TIME", std::to_string(kNow + 2 * kDay)}}).code,
            0);
  ProcessResult undo = Korvex(bbs, {"--undo"});
  EXPECT_EQ(undo.code, 1);
  EXPECT_EQ(undo.err.find("played"), std::string::npos) << undo.err;
  EXPECT_NE(undo.err.find(std::string(kSectorFile) +
                          " has changed since the run of 2027-01-15 08:00:00: the runs of "
                          "2027-01-16 08:00:00 and 2027-01-17 08:00:00 changed it without a "
                          "backup (--no-backup)."),
            std::string::npos)
      << undo.err;
  // The game plays: its file is told as played, the others still as the runs'.
  WriteFile(bbs + "/" + kSettingsFile, std::string(153, 'p'));
  undo = Korvex(bbs, {"--undo"});
  EXPECT_EQ(undo.code, 1);
  EXPECT_NE(undo.err.find(std::string(kSettingsFile) + " has changed since the run of " +
                          "2027-01-15 08:00:00: the game has been played since."),
            std::string::npos)
      << undo.err;
  EXPECT_NE(undo.err.find(std::string(kSectorFile) + " has changed since the run of " +
                          "2027-01-15 08:00:00: the runs of"),
            std::string::npos)
      << undo.err;
  // Forced, it puts the backup back and says what is lost.
  undo = Korvex(bbs, {"--undo", "--force"});
  EXPECT_EQ(undo.code, 0) << undo.err;
  EXPECT_NE(undo.out.find("changed it without a backup (--no-backup)."), std::string::npos)
      << undo.out;
}

// A night with the clock months ahead named every later night after itself, and they sorted
// and were reported against it.
TEST_F(LastNightTest, NightsAfterAClockThatRanAheadSortAndUndoInTheirOrder) {
  const std::string bbs = NewCase("clock");
  const std::time_t ahead = kNow + 150 * kDay;
  const std::time_t back = kNow + kDay;
  ASSERT_EQ(Korvex(bbs, {}).code, 0);
  ASSERT_EQ(Korvex(bbs, {}, {{"KX_SHIM_TIME", std::to_string(ahead)}}).code, 0);
  ASSERT_EQ(Korvex(bbs, {}, {{"KX_SHIM_TIME", std::to_string(back)}}).code, 0);
  const std::map<std::string, std::string> at_back = {{"KX_SHIM_TIME", std::to_string(back)}};

  const ProcessResult list = Korvex(bbs, {"--list-backups"}, at_back);
  ASSERT_EQ(list.code, 0) << list.err;
  const size_t last = list.out.find("20270116-080000  ");
  const size_t middle = list.out.find("20270614-080000  ");
  const size_t first = list.out.find("20270115-080000  ");
  EXPECT_TRUE(last < middle && middle < first) << list.out;
  const std::string note = "(named from a clock later than now";
  EXPECT_NE(list.out.find(note, middle), std::string::npos) << list.out;
  EXPECT_EQ(list.out.substr(0, middle).find(note), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find(note, first), std::string::npos) << list.out;

  const std::string json = Check(bbs, "--json", back).out;
  EXPECT_NE(json.find(R"("code":"night_named_ahead")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("named_ahead":["20270614-080000"])"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("state":"finished","night":"20270116-080000")"), std::string::npos)
      << json;

  // The newest night is the one that ran last, whatever its name.
  ProcessResult undo = Korvex(bbs, {"--undo"}, at_back);
  EXPECT_EQ(undo.code, 0) << undo.err;
  EXPECT_NE(undo.out.find("Put back the backup of the run of 2027-01-16 08:00:00."),
            std::string::npos)
      << undo.out;
  undo = Korvex(bbs, {"--undo"}, at_back);
  EXPECT_EQ(undo.code, 0) << undo.err;
  EXPECT_NE(undo.out.find("Put back the backup of the run of 2027-06-14 08:00:00."),
            std::string::npos)
      << undo.out;
}

#endif  // KX_HAS_FAULT_SHIM

}  // namespace
}  // namespace kx::test
