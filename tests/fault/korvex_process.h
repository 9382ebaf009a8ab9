// Runs the kxkorvex program in its own process under the fault shim, for the crash and fault
// tests, and helpers to look at the tree it leaves.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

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
// Output goes to files beside `root`. The run is killed after 60 seconds. Without `preload`
// the program runs as it is, in any build.
ProcessResult RunKorvexProcess(const std::string& directory, const std::string& root,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& shim_env,
                               bool preload = true);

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

// One line of the shim's trace: its kind ('+' changes the disk, '-' does not, '!' failed on
// purpose), the call and the path.
struct TraceLine {
  char kind;
  std::string op;
  std::string path;
};
std::vector<TraceLine> ReadTrace(const std::string& path);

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

// A sample tree and what an undisturbed run at the fixed time does to it: the trace of its file
// calls and, for each file that must stay whole, every content it may hold at any moment of a
// run (its old content, the content after each step's rename, its final content).
class ReferenceRun {
 public:
  // Makes the tree with `make_tree(base + "/template")` (the test's own sample tree when none is
  // given) and runs kxkorvex on a copy of it.
  explicit ReferenceRun(std::string base,
                        const std::function<void(const std::string&)>& make_tree = nullptr);

  // Copies the tree to a fresh case folder; returns the case's root (its BBS directory is
  // root + "/BBSV6").
  std::string NewCase(const std::string& name) const;
  // Runs kxkorvex on the control file of the case at `root`.
  ProcessResult Run(const std::string& root,
                    const std::map<std::string, std::string>& shim_env) const;
  // Starts kxkorvex on the case at `root` without waiting; its output goes to `output`.
  KorvexProcess Start(const std::string& root, const std::map<std::string, std::string>& shim_env,
                      const std::string& output) const;

  // Finds what is wrong with the tree at `root` after a stop: a game file that is not one of its
  // whole contents, a log that is not the old log plus part of the appended lines. Empty when
  // all is well.
  std::string CheckWhole(const std::string& root) const;

  // Finds each game file at `root` that differs from what the undisturbed run left. Empty when
  // all are the same.
  std::string CompareWithRun(const std::string& root) const;

  const std::vector<TraceLine>& trace() const { return trace_; }
  int Count(char kind, const std::string& op) const;  // trace lines of that kind and call
  int changes() const;                                // the trace's '+' lines

 private:
  std::string base_;
  std::vector<TraceLine> trace_;
  std::map<std::string, std::vector<std::string>> whole_;            // file -> its allowed contents
  std::map<std::string, std::string> final_;                         // file -> after the run
  std::map<std::string, std::pair<std::string, std::string>> logs_;  // log -> old, final
};

}  // namespace kx::test
