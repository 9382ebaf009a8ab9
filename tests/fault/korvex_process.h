// Runs kxkorvex for the crash and fault tests, as the program in its own process under the fault
// shim or as the run driver in the test's process against FaultyFileSystem, and helpers to look
// at the tree it leaves.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/clock.h"
#include "tests/faulty_file_system.h"

namespace kx::test {

struct ProcessResult {
  bool signalled = false;
  int code = -1;  // exit code, or the signal number when signalled
  std::string out;
  std::string err;
};

// The kxkorvex binary and the shim built with the tests; the shim's path is empty in builds
// where it cannot be preloaded (the sanitizer build).
std::string KorvexBinary();
std::string ShimLibrary();
// The sample tree tool, kxsample; empty when the build has none.
std::string SampleToolBinary();

// Runs kxkorvex with `arguments` in `directory`, with the shim preloaded, its environment set
// from `shim_env` (KX_SHIM_... names), the time fixed and every file call under `root` watched.
// Output goes to `output` + ".out" and ".err", or to files beside `root` when `output` is empty
// (so a `root` that is a scratch folder needs an `output` inside it). The run is killed after
// 60 seconds. Without `preload` the program runs as it is, in any build.
ProcessResult RunKorvexProcess(const std::string& directory, const std::string& root,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& shim_env,
                               bool preload = true, const std::string& output = "");

// The same in two halves, for runs that overlap: the program started, its output going to
// `output` + ".out" and ".err" (`root` + ... when empty), and waited for.
struct KorvexProcess {
  int pid = -1;
  std::string out_path;
  std::string err_path;
};
KorvexProcess StartKorvexProcess(const std::string& directory, const std::string& root,
                                 const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& shim_env,
                                 bool preload = true, const std::string& output = "");
ProcessResult WaitKorvexProcess(const KorvexProcess& process);
// Any program of the build (kxcheck, say) started as StartKorvexProcess starts kxkorvex; a
// KX_SHIM_TIME in `shim_env` sets the clock the shim fixes.
KorvexProcess StartProgramProcess(const std::string& binary, const std::string& directory,
                                  const std::string& root,
                                  const std::vector<std::string>& arguments,
                                  const std::map<std::string, std::string>& shim_env,
                                  bool preload = true, const std::string& output = "");

// The lines of the shim's trace, in the form FaultyFileSystem traces them.
std::vector<TraceLine> ReadTrace(const std::string& path);
// The number of changes in the trace at `path` up to and with the first one `last` picks (all of
// them when it picks none): a count for KX_SHIM_KILL_AFTER.
int ChangesUntil(const std::string& path, const std::function<bool(const TraceLine&)>& last);

// Every file and folder under `root`, by its path from there, with its content ("(folder)" for a
// folder).
using Contents = std::map<std::string, std::string>;
Contents ContentsOf(const std::string& root);

// Every staging file ("NAME.kxnew-XXXXXX") and pending black-hole record ("NAME.kxpending")
// under `directory`, relative to it.
std::vector<std::string> StagingFilesUnder(const std::string& directory);

// Points TMPDIR at /dev/shm when it can be written: the many trees of a crash or fault test
// are made and flushed there in half the time.
void UseMemoryDisk();

// Runs `work(i)` for every i in [0, count) on as many threads as the machine has cores.
void ParallelFor(int count, const std::function<void(int)>& work);

}  // namespace kx::test

namespace kx::test {

// How the crash and fault tests run kxkorvex: the program in a child process under the fault
// shim (not in the sanitizer build), or the run driver in the test's own process against
// FaultyFileSystem, with a clock that never waits.
enum class RunMode { kChildProcess, kInProcess };

// The modes this build can run in: in-process always, in a child process where the build has
// the fault shim; and their names for the tests' names.
std::vector<RunMode> AvailableRunModes();
inline auto RunModes() { return ::testing::ValuesIn(AvailableRunModes()); }
std::string RunModeName(const ::testing::TestParamInfo<RunMode>& mode);

// What a run is made to suffer: one failing call, or a kill after a change (FaultyFileSystem's
// plan, which the shim follows too).
using Injection = FaultPlan;

// A run under an injection: its outcome (a crash or a kill is signalled, with SIGKILL as its
// code; the screen's text is `out`, the report `err`), the trace of its file calls and the path
// of the call that failed on purpose.
struct InjectedRun {
  ProcessResult result;
  std::vector<TraceLine> trace;
  std::string failed;
};

// Runs the run driver on `control_file` against `files` (whose directory stands for the current
// one) with `clock` (a FakeClock at the time of day the shim fixes for a child process when
// none), and reports as the program's main does. A SimulatedCrash ends it as a kill would.
ProcessResult RunKorvexInProcess(FaultyFileSystem& files, const std::string& control_file,
                                 Clock* clock = nullptr);

// `kxkorvex --undo [--force] CONTROL_FILE` against `files` as above: its lines on `out` and
// `err`, a stop reported as the program's main does.
ProcessResult RunUndoInProcess(FaultyFileSystem& files, const std::string& control_file,
                               bool force = false);

// A run started and not yet ended: a child process, or a thread of this one. Destroying it
// waits for the run to end.
class StartedRun {
 public:
  virtual ~StartedRun() = default;
  // For a run started held: whether it has reached its first pause (within 30 seconds), where
  // it stays until Release().
  virtual bool WaitHeld() = 0;
  virtual void Release() = 0;
  virtual ProcessResult Wait() = 0;
};

// The sectors of `sector_file` that are black holes: slot 1 and every filled slot lead to the
// sector itself; and the sector the black-hole data file `data_file` names.
std::vector<int> BlackHolesIn(const std::string& sector_file);
int NamedBlackHole(const std::string& data_file);
// Says so when the BBS directory `bbs` of a sample tree holds a black hole other than the one
// its data file names. Empty when all is well.
std::string OneBlackHole(const std::string& bbs);
// Says so when the backup folder of the BBS directory `bbs` holds a night folder under its
// private name or a night whose journal has no end. Empty when it holds none.
std::string UnfinishedNights(const std::string& bbs);

// A sample tree and what an undisturbed run at the fixed time does to it: the trace of its file
// calls and, for each file that must stay whole, every content it may hold at any moment of a
// run (its old content, the content after each step's rename, its final content).
class ReferenceRun {
 public:
  // Makes the tree with `make_tree(base + "/template")` (the test's own sample tree when none is
  // given) and runs kxkorvex on a copy of it.
  // With `modes_errno` (in the test's own process only), every run and undo works on a disk
  // that keeps no modes, owners or hard links (FaultPlan::modes_errno), with `fusefat` one that
  // loses the files of a folder it renames too (FaultPlan::fusefat).
  explicit ReferenceRun(std::string base,
                        const std::function<void(const std::string&)>& make_tree = nullptr,
                        RunMode mode = RunMode::kChildProcess, int modes_errno = 0,
                        bool fusefat = false);

  // Copies the tree to a fresh case folder; returns the case's root (its BBS directory is
  // root + "/BBSV6").
  std::string NewCase(const std::string& name) const;
  // Runs kxkorvex on the control file of the case at `root`.
  ProcessResult Run(const std::string& root,
                    const std::map<std::string, std::string>& shim_env) const;
  // Runs it on the case at `root` in the reference's mode, under `injection`.
  InjectedRun RunWith(const std::string& root, const Injection& injection) const;
  // Runs `kxkorvex --undo` on the case at `root` in the reference's mode.
  ProcessResult Undo(const std::string& root) const;
  // Finds each game file at `root` that differs from what it was before the reference run.
  // Empty when all are the same.
  std::string CompareWithTemplate(const std::string& root) const;
  // Starts kxkorvex on the case at `root` without waiting; its output goes to `output`.
  KorvexProcess Start(const std::string& root, const std::map<std::string, std::string>& shim_env,
                      const std::string& output) const;
  // Starts it in the reference's mode, with output to `output` + ".out" and ".err" for a child;
  // with `held`, it stops at its first pause until released.
  std::unique_ptr<StartedRun> StartRun(const std::string& root, const std::string& output,
                                       bool held = false) const;

  // Finds what is wrong with the tree at `root` after a stop: a game file that is not one of its
  // whole contents, a log that is not the old log plus part of the appended lines. Empty when
  // all is well.
  std::string CheckWhole(const std::string& root) const;

  // Finds each game file at `root` that differs from what the undisturbed run left. Empty when
  // all are the same.
  std::string CompareWithRun(const std::string& root) const;
  // Says so when the game files at `root` are neither all as before the night nor all as the
  // undisturbed run left them: a night is one commit. Empty when they are.
  // Also as CheckLogsFollowFiles.
  std::string CheckOneNight(const std::string& root) const;
  // Says so when a log at `root` holds the night's lines (past the sysop log's start line)
  // while a game file is not as the undisturbed run left it: the logs would tell the players of
  // warps and settings the game does not have. Empty when all is well.
  std::string CheckLogsFollowFiles(const std::string& root) const;

  const std::vector<TraceLine>& trace() const { return trace_; }
  int Count(char kind, const std::string& op) const;  // trace lines of that kind and call
  int changes() const;                                // the trace's '+' lines

 private:
  // What the log `log` at `root` holds, without a last line that says the run stopped.
  std::string LogOfNight(const std::string& root, const std::string& log) const;

  std::string base_;
  int modes_errno_ = 0;
  bool fusefat_ = false;
  RunMode mode_;
  std::vector<TraceLine> trace_;
  std::map<std::string, std::vector<std::string>> whole_;            // file -> its allowed contents
  std::map<std::string, std::string> final_;                         // file -> after the run
  std::map<std::string, std::pair<std::string, std::string>> logs_;  // log -> old, final
};

}  // namespace kx::test
