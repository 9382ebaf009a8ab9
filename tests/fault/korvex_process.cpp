/*
 * Runs the game's nightly program either as a child process or inside the test's own process, and
 * brings both to one form of result: exit code or signal, output, error text and a trace of file
 * calls. ReferenceRun builds a template tree, lets one undisturbed run finish on a copy, and then
 * reruns with a crash after each rename to learn which file states count as whole. Its checks hold
 * the tree of a disturbed run against those stored states, so the constructor must have finished
 * before any case is made. The check functions return problems as text, and an empty string means
 * that nothing was found.
 */
#include "tests/fault/korvex_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "console/screen.h"
#include "console/stop_request.h"
#include "files/dos_error.h"
#include "files/game_paths.h"
#include "format/black_hole_file.h"
#include "format/bytes.h"
#include "format/sector_record.h"
#include "run/korvex_command_line.h"
#include "run/night_commands.h"
#include "run/run_driver.h"
#include "tests/fault/sample_tree.h"
#include "tests/test_support.h"

extern char** environ;

namespace kx::test {

std::string KorvexBinary() { return KX_KORVEX_BINARY; }
std::string ShimLibrary() { return KX_FAULT_SHIM; }
std::string SampleToolBinary() { return KX_SAMPLE_TOOL; }

KorvexProcess StartKorvexProcess(const std::string& directory, const std::string& root,
                                 const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& shim_env, bool preload,
                                 const std::string& output) {
  return StartProgramProcess(KorvexBinary(), directory, root, arguments, shim_env, preload, output);
}

// Builds the whole environment and argument list before the fork. Tests start children from
// several threads, and the child has a copy of the forking thread alone, so a lock held by another
// thread at that moment could stay locked in it.
KorvexProcess StartProgramProcess(const std::string& binary, const std::string& directory,
                                  const std::string& root,
                                  const std::vector<std::string>& arguments,
                                  const std::map<std::string, std::string>& shim_env, bool preload,
                                  const std::string& output) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    // Shim settings and preloads of the test's own environment are dropped, so the child sees just
    // what is added below and a name cannot appear twice with different values.
    if (std::string_view(*e).starts_with("KX_SHIM_") ||
        std::string_view(*e).starts_with("LD_PRELOAD="))
      continue;
    env_strings.emplace_back(*e);
  }
  if (preload) env_strings.push_back("LD_PRELOAD=" + ShimLibrary());
  env_strings.push_back("KX_SHIM_ROOT=" + root);
  // A caller's own time replaces the default instead of being added beside it. The default is
  // 20833 whole days of 86400 seconds plus 28800 seconds, which is 8 hours.
  if (shim_env.count("KX_SHIM_TIME") == 0) {
    env_strings.push_back("KX_SHIM_TIME=1800000000");  // a fixed time of day: 08:00:00.37 UTC
  }
  env_strings.push_back("TZ=UTC");
  for (const auto& [name, value] : shim_env) env_strings.push_back(name + "=" + value);
  std::vector<char*> env;
  // The pointers lead into env_strings, so that vector must be complete by now and must not grow
  // or change until execve; growing it would move the strings. The same holds for argv below.
  for (std::string& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);

  std::vector<std::string> argv_strings{binary};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  KorvexProcess process;
  // The output files lie beside the root, not in it: root /t/case gives /t/case.out. Walks over
  // the tree therefore do not meet them, and removing the root leaves them in place.
  process.out_path = (output.empty() ? root : output) + ".out";
  process.err_path = (output.empty() ? root : output) + ".err";
  const std::string& out_path = process.out_path;
  const std::string& err_path = process.err_path;
  // Taken before the fork, because getpid in the child would return the child's own number.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  // Each failed step of the child ends in _exit(127), not exit, so the test's buffered output and
  // exit handlers, copied by the fork, do not run a second time.
  if (pid == 0) {
    if (!EndWithParent(parent)) ::_exit(127);
    // The output files are opened before chdir, so a relative output path counts from the test's
    // directory. The binary is looked up after chdir, so a relative path to it would count from
    // the program's directory.
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::alarm(60);  // a hang ends as SIGALRM
    ::execve(binary.c_str(), argv.data(), env.data());
    ::_exit(127);
  }
  process.pid = pid;
  return process;
}

ProcessResult WaitKorvexProcess(const KorvexProcess& process) {
  ProcessResult result;
  int status = 0;
  // A signal that reaches the test while it waits makes waitpid fail with EINTR; the wait is then
  // simply taken up again.
  while (::waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The code field has two meanings: the signal's number when signalled is set, the exit code
  // otherwise. A run cut off by the alarm gives signalled with SIGALRM, so callers must look at
  // signalled first.
  result.signalled = WIFSIGNALED(status);
  result.code = result.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  result.out = ReadFile(process.out_path);
  result.err = ReadFile(process.err_path);
  return result;
}

ProcessResult RunKorvexProcess(const std::string& directory, const std::string& root,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& shim_env, bool preload,
                               const std::string& output) {
  return WaitKorvexProcess(
      StartKorvexProcess(directory, root, arguments, shim_env, preload, output));
}

// Without a shim library the child process mode is left out, since crashes and failing calls could
// not be brought about there.
std::vector<RunMode> AvailableRunModes() {
  if (ShimLibrary().empty()) return {RunMode::kInProcess};
  return {RunMode::kInProcess, RunMode::kChildProcess};
}

std::string RunModeName(const ::testing::TestParamInfo<RunMode>& mode) {
  return mode.param == RunMode::kInProcess ? "InProcess" : "ChildProcess";
}

// Turns each way the run can end, by return or by exception, into what a caller would read from a
// finished process. A simulated crash becomes SIGKILL, as the shim sends it; the other exceptions
// give their exit code and one line of error text. An exception of another type passes through to
// the caller. A null clock means the fixed time.
ProcessResult RunKorvexInProcess(FaultyFileSystem& files, const std::string& control_file,
                                 Clock* clock) {
  TextScreen screen;
  ScreenRecorder recorder;
  screen.SetListener(&recorder);
  FakeClock fixed;
  fixed.time = {8, 0, 0, 37};  // the shim's fixed time of day
  ProcessResult result;
  try {
    result.code = RunKorvex(files, {control_file}, screen, clock != nullptr ? *clock : fixed);
  } catch (const SimulatedCrash&) {
    result.signalled = true;
    result.code = SIGKILL;
  } catch (const DosError& error) {
    result.code = error.code();
    result.err = std::string(error.what()) + "\n";
  } catch (const Refusal& refusal) {
    result.code = kRefusalCode;
    result.err = "kxkorvex: " + std::string(refusal.what()) + "\n";
  } catch (const StopRequest& stop) {
    result.code = stop.exit_code();
    result.err = stop.line + "\n";
  }
  // A crash that came in a call that may not throw (an unlink, a close) ends the run as well.
  if (files.crashed()) {
    // This overrides a code already set, even 0, because the run may have gone on to a normal
    // return after the crash was noted.
    result.signalled = true;
    result.code = SIGKILL;
  }
  for (const std::string& line : recorder.lines) result.out += line + "\n";
  // The line still being written comes last and gets no newline, so a prompt or a message cut off
  // mid-line is kept in the output.
  result.out += recorder.current;
  return result;
}

namespace {

// What was written to `stream`, a temporary file, which is closed.
std::string Drained(std::FILE* stream) {
  std::string text;
  // The stream was last written to and stands at its end; C requires a reposition between writing
  // and reading, and without it there would be nothing to read.
  std::rewind(stream);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, n);
  std::fclose(stream);
  return text;
}

}  // namespace

// Passes the arguments through the real command line parser, so the undo is driven as from a
// shell. The command writes to temporary files, and the text of a caught exception goes to the
// same error file, after what the command itself wrote there.
ProcessResult RunUndoInProcess(FaultyFileSystem& files, const std::string& control_file,
                               bool force) {
  std::vector<std::string> arguments{"--undo", control_file};
  if (force) arguments.insert(arguments.begin(), "--force");
  const KorvexCommandLine command = ParseKorvexCommandLine(arguments);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) throw std::runtime_error("no temporary file");
  ProcessResult result;
  {
    try {
      result.code = UndoCommand(files, command, out, err);
    } catch (const SimulatedCrash&) {
      result.signalled = true;
      result.code = SIGKILL;
    } catch (const DosError& error) {
      result.code = error.code();
      std::fprintf(err, "%s\n", error.what());
    } catch (const Refusal& refusal) {
      result.code = kRefusalCode;
      std::fprintf(err, "kxkorvex: %s\n", refusal.what());
    } catch (const StopRequest& stop) {
      result.code = stop.exit_code();
      std::fprintf(err, "%s\n", stop.line.c_str());
    }
  }
  if (files.crashed()) {
    result.signalled = true;
    result.code = SIGKILL;
  }
  result.out = Drained(out);
  result.err = Drained(err);
  return result;
}

// Gives the traced calls in order. A file that cannot be opened gives an empty list, the same as
// an empty trace.
std::vector<TraceLine> ReadTrace(const std::string& path) {
  std::vector<TraceLine> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 3) continue;
    TraceLine t{line[0], "", ""};
    // The search starts behind the kind and its space. For "+ write /t/a b" it finds position 7,
    // so the op is the 5 characters from 2 and the path is all from 8 on, inner spaces included.
    // Without a second space the rest of the line is the op and the path stays empty.
    const size_t space = line.find(' ', 2);
    t.op = line.substr(2, space - 2);
    if (space != std::string::npos) t.path = line.substr(space + 1);
    lines.push_back(t);
  }
  return lines;
}

// Counts the changing calls up to and including the first one that `last` accepts, which is the
// number to crash after. For create, read, write, rename with `last` accepting the rename, the
// read is passed over and the result is 3. If none is accepted, the result is the count of all
// changes.
int ChangesUntil(const std::string& path, const std::function<bool(const TraceLine&)>& last) {
  int changes = 0;
  for (const TraceLine& line : ReadTrace(path)) {
    if (line.kind != '+') continue;
    ++changes;
    if (last(line)) break;
  }
  return changes;
}

std::vector<std::string> StagingFilesUnder(const std::string& directory) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // The first mark may stand anywhere in the name, since more can follow it; the second must end
    // it. Names such as new.sector in a night's folder match neither.
    if (name.find(".kxnew") != std::string::npos || name.ends_with(".kxpending")) {
      found.push_back(std::filesystem::relative(entry.path(), directory).string());
    }
  }
  return found;
}

// Folders get an entry of their own, so two trees that differ just by an empty folder still
// compare as different.
Contents ContentsOf(const std::string& root) {
  Contents contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    contents[std::filesystem::relative(entry.path(), root).string()] =
        entry.is_directory() ? "(folder)" : ReadFile(entry.path());
  }
  return contents;
}

// Must be called before the first temporary directory is made, which takes its place from TMPDIR,
// and before threads start, since setenv is not safe beside other users of the environment. Where
// /dev/shm is not writable, TMPDIR stays as it was.
void UseMemoryDisk() {
  if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
}

// Hands out the numbers 0 to count - 1, each to one thread, and returns when all work is done.
// Order across threads is not fixed, so `work` must lock what it shares. An exception that leaves
// `work` ends the test program, because it would escape a thread.
void ParallelFor(int count, const std::function<void(int)>& work) {
  std::atomic<int> next{0};
  // hardware_concurrency may return 0 when the number is unknown; without the lower bound no
  // thread would start and no work be done.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i; (i = next++) < count;) work(i);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

}  // namespace kx::test

namespace kx::test {
namespace {

std::string Bbs(const std::string& root) { return root + "/BBSV6"; }

// A file's content, or a mark that it is not there (a first run has no black-hole data file).
std::string ContentOf(const std::string& path) { return Exists(path) ? ReadFile(path) : "(none)"; }

}  // namespace

// Learns the reference in three steps: the template's contents, the contents after one undisturbed
// run, and the contents after a crash behind each rename. It throws if the undisturbed run fails,
// since no later comparison would mean anything.
ReferenceRun::ReferenceRun(std::string base,
                           const std::function<void(const std::string&)>& make_tree, RunMode mode,
                           int modes_errno, bool fusefat)
    : base_(std::move(base)), modes_errno_(modes_errno), fusefat_(fusefat), mode_(mode) {
  // Only the in-process branch of RunWith hands this setting on; the shim has no variable for it,
  // so a child would quietly run on an ordinary disk.
  if (modes_errno != 0 && mode != RunMode::kInProcess) {
    throw std::logic_error("a disk without modes is played in the test's own process only");
  }
  if (make_tree) {
    make_tree(base_ + "/template");
  } else {
    WriteSampleTree(Bbs(base_ + "/template"), SampleControl());
  }
  for (const std::string& file : GameFiles()) {
    // The old content must go in first: CompareWithTemplate takes the front entry as the state
    // before the night.
    whole_[file].push_back(ContentOf(Bbs(base_ + "/template") + "/" + file));
  }
  for (const std::string& log : {std::string(kSysopLog), std::string(kUserLog)}) {
    logs_[log].first = ReadFile(Bbs(base_ + "/template") + "/" + log);
  }
  const std::string root = NewCase("reference");
  InjectedRun reference = RunWith(root, {});
  const ProcessResult& result = reference.result;
  if (result.signalled || result.code != 0) {
    throw std::runtime_error("the undisturbed run failed (" + std::to_string(result.code) +
                             "): " + result.out + result.err);
  }
  trace_ = std::move(reference.trace);
  for (const std::string& file : GameFiles()) {
    final_[file] = ContentOf(Bbs(root) + "/" + file);
    whole_[file].push_back(final_[file]);
  }
  for (auto& [log, contents] : logs_) contents.second = ReadFile(Bbs(root) + "/" + log);

  // The whole states in between: right after each rename of the run.
  int change = 0;
  // The count must follow the changing calls exactly as the crash point does. For create, write,
  // fsync, rename, the fsync is not counted, the rename is change 3, and crash_after = 3 stops the
  // run right behind it.
  for (const TraceLine& line : trace_) {
    if (line.kind != '+') continue;
    ++change;
    if (line.op != "rename") continue;
    const std::string step = NewCase("rename" + std::to_string(change));
    Injection kill;
    kill.crash_after = change;
    // The result is not looked at: the run is meant to end in a crash, and what matters is the
    // tree it leaves.
    RunWith(step, kill);
    for (const std::string& file : GameFiles()) {
      auto& allowed = whole_[file];
      const std::string content = ContentOf(Bbs(step) + "/" + file);
      if (std::find(allowed.begin(), allowed.end(), content) == allowed.end()) {
        allowed.push_back(content);
      }
    }
    std::filesystem::remove_all(step);
  }
}

// Starts from a clean copy, removing what an earlier case of that name left. Cases run at the same
// time need different names, and none may be called "template", because the folder to copy from
// would be removed first.
std::string ReferenceRun::NewCase(const std::string& name) const {
  const std::string root = base_ + "/" + name;
  std::filesystem::remove_all(root);
  std::filesystem::copy(base_ + "/template", root, std::filesystem::copy_options::recursive);
  return root;
}

// Starts a child process whatever mode_ says; RunWith is the method that follows the mode.
ProcessResult ReferenceRun::Run(const std::string& root,
                                const std::map<std::string, std::string>& shim_env) const {
  return RunKorvexProcess(Bbs(root), root, {kControlFile}, shim_env);
}

InjectedRun ReferenceRun::RunWith(const std::string& root, const Injection& injection) const {
  InjectedRun run;
  if (mode_ == RunMode::kInProcess) {
    Injection plan = injection;
    // The disk's settings belong to the reference and replace whatever the injection holds, so
    // each run is compared on the same kind of disk as the undisturbed one.
    plan.modes_errno = modes_errno_;
    plan.fusefat = fusefat_;
    FaultyFileSystem files(Bbs(root), plan);
    run.result = RunKorvexInProcess(files, kControlFile);
    run.trace = files.trace();
    run.failed = files.failed_path();
    return run;
  }
  // Lies beside the root, so the shim does not watch it: behind the root's own length comes a dot,
  // where UnderRoot wants a slash or the end.
  const std::string trace_path = root + ".trace";
  std::map<std::string, std::string> env{{"KX_SHIM_TRACE", trace_path}};
  if (injection.crash_after > 0) env["KX_SHIM_KILL_AFTER"] = std::to_string(injection.crash_after);
  if (injection.torn) env["KX_SHIM_TORN"] = "1";
  if (!injection.fail_op.empty()) {
    env["KX_SHIM_FAIL_OP"] = injection.fail_op;
    env["KX_SHIM_FAIL_AT"] = std::to_string(injection.fail_at);
    env["KX_SHIM_FAIL_ERRNO"] = std::to_string(injection.fail_errno);
  }
  run.result = Run(root, env);
  run.trace = ReadTrace(trace_path);
  // When a call is chosen to fail, the shim writes just the "!" line, so a child's trace then
  // names the failed path and cannot serve for counting calls.
  for (const TraceLine& line : run.trace) {
    if (line.kind == '!') run.failed = line.path;
  }
  // The shim appends to its trace. A second run on the same root would otherwise add to the first
  // one's lines and seem to have failed at the old path.
  std::filesystem::remove(trace_path);
  return run;
}

// Undoes the night without any injected fault. The child runs without the shim, so it sees the
// real clock and leaves no trace.
ProcessResult ReferenceRun::Undo(const std::string& root) const {
  if (mode_ == RunMode::kInProcess) {
    FaultPlan plan;
    plan.modes_errno = modes_errno_;
    plan.fusefat = fusefat_;
    FaultyFileSystem files(Bbs(root), plan);
    return RunUndoInProcess(files, kControlFile, false);
  }
  return RunKorvexProcess(Bbs(root), root, {"--undo", kControlFile}, {}, false);
}

std::string ReferenceRun::CompareWithTemplate(const std::string& root) const {
  std::string problem;
  for (const auto& [file, contents] : whole_) {
    if (ContentOf(Bbs(root) + "/" + file) != contents.front()) {
      problem += file + " is not as before the night; ";
    }
  }
  return problem;
}

namespace {

// The program in a child process under the shim, held by its KX_SHIM_HOLD file at the first
// write of its commit, the staged sector file, when every step is done on staged files (a run
// without a terminal does not pause at the warp map's integrity alert).
class ChildRun final : public StartedRun {
 public:
  ChildRun(const ReferenceRun& reference, const std::string& root, const std::string& output,
           bool held)
      : release_(root + ".release") {
    std::map<std::string, std::string> env;
    // Without the hold variables the shim has nothing to wait for and the child runs straight
    // through.
    if (held) {
      env["KX_SHIM_HOLD"] = release_;
      env["KX_SHIM_HOLD_AT"] = "new.sector";
    }
    process_ = reference.Start(root, env, output);
  }
  ~ChildRun() override {
    // Collects a child the test did not wait for, so that it does not stay behind as a zombie or
    // go on writing to a tree that is being removed.
    if (!waited_) Wait();
  }
  bool WaitHeld() override {
    // Looks for the shim's marker for at most 3000 times 10 ms, about 30 seconds. The check after
    // the loop decides, so a marker that appears during the last sleep still counts.
    for (int i = 0; i < 3000 && !Exists(release_ + ".held"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Exists(release_ + ".held");
  }
  // The shim tests only whether the file exists, so an empty one is enough.
  void Release() override { WriteFile(release_, ""); }
  ProcessResult Wait() override {
    // Set so that the destructor does not wait again for a process already collected, whose number
    // the system may have given to another.
    waited_ = true;
    return WaitKorvexProcess(process_);
  }

 private:
  std::string release_;
  KorvexProcess process_;
  bool waited_ = false;
};

// A clock at the shim's fixed time whose first pause, when held, lasts until released.
class HoldingClock final : public Clock {
 public:
  explicit HoldingClock(bool held) : held_(held) {}
  TimeOfDay Now() override { return {8, 0, 0, 37}; }
  // Does not sleep for the time asked. The first pause of a held clock tells WaitHeld that it is
  // reached and blocks until Release; later ones return at once. If Release came earlier,
  // released_ is already set and the first pause does not block either.
  void Pause(int) override {
    std::unique_lock lock(mutex_);
    if (!held_ || reached_) return;
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  bool WaitHeld() {
    std::unique_lock lock(mutex_);
    // Both sides wait on the same condition variable, so each needs its own predicate to tell its
    // wake-up from the other's. False after 30 seconds means that the run never paused, for
    // example because it ended first.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return reached_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_;
  bool reached_ = false;
  bool released_ = false;
};

// The run driver on a thread of this process.
class ThreadRun final : public StartedRun {
 public:
  ThreadRun(const std::string& bbs, bool held)
      : files_(bbs),
        clock_(held),
        thread_([this] { result_ = RunKorvexInProcess(files_, kControlFile, &clock_); }) {}
  ~ThreadRun() override {
    // The release must come before the join: a run still held in its pause would never end, and
    // the join would wait forever.
    clock_.Release();
    if (thread_.joinable()) thread_.join();
  }
  bool WaitHeld() override { return clock_.WaitHeld(); }
  void Release() override { clock_.Release(); }
  ProcessResult Wait() override {
    // The join also makes the thread's writes to result_ visible here. A second call finds nothing
    // to join and returns the same result.
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  FaultyFileSystem files_;
  HoldingClock clock_;
  ProcessResult result_;
  // Must stay the last member. Members are built in order of declaration, and the thread uses the
  // files, the clock and the result as soon as it starts.
  std::thread thread_;
};

}  // namespace

std::unique_ptr<StartedRun> ReferenceRun::StartRun(const std::string& root,
                                                   const std::string& output, bool held) const {
  if (mode_ == RunMode::kInProcess) return std::make_unique<ThreadRun>(Bbs(root), held);
  return std::make_unique<ChildRun>(*this, root, output, held);
}

// Always loads the shim, since holding a run and fixing its time both depend on it.
KorvexProcess ReferenceRun::Start(const std::string& root,
                                  const std::map<std::string, std::string>& shim_env,
                                  const std::string& output) const {
  return StartKorvexProcess(Bbs(root), root, {kControlFile}, shim_env, true, output);
}

std::string ReferenceRun::LogOfNight(const std::string& root, const std::string& log) const {
  std::string content = ReadFile(Bbs(root) + "/" + log);
  // A run that stopped after its start line says so in the sysop log's last line.
  const size_t stop_line = content.rfind(std::string("\r\n") + kRunStoppedLine);
  // Cuts the stop line off only when it is the last line. With STOP for its text, "A\r\nSTOP\r\n"
  // has stop_line 1 and size 9; the next line end is at 7, which is size - 2, so the content is
  // cut to 3 characters, "A\r\n". The line end before it stays, as it belongs to the line above.
  if (stop_line != std::string::npos && content.ends_with("\r\n") &&
      content.find("\r\n", stop_line + 2) == content.size() - 2) {
    content.resize(stop_line + 2);
  }
  return content;
}

// Judges each file by itself: it must equal one of the states recorded for it, whatever state the
// others are in. A mix of old and new files passes here and is left to CheckOneNight.
std::string ReferenceRun::CheckWhole(const std::string& root) const {
  std::string problems;
  for (const auto& [file, allowed] : whole_) {
    const std::string content = ContentOf(Bbs(root) + "/" + file);
    if (std::find(allowed.begin(), allowed.end(), content) == allowed.end()) {
      problems += file + " is damaged (" + std::to_string(content.size()) + " bytes); ";
    }
  }
  for (const auto& [log, contents] : logs_) {
    const std::string content = LogOfNight(root, log);
    // The log must hold all of the old text and be a beginning of the finished one. With old "a"
    // and finished "abc", "ab" passes, while "" has lost old text and "abx" has foreign text.
    if (!content.starts_with(contents.first) || !contents.second.starts_with(content)) {
      problems += log + " is not the old log with part of the new lines; ";
    }
  }
  return problems;
}

std::string ReferenceRun::CompareWithRun(const std::string& root) const {
  std::string problems;
  for (const auto& [file, content] : final_) {
    if (ContentOf(Bbs(root) + "/" + file) != content) {
      problems += file + " differs from what one undisturbed run leaves; ";
    }
  }
  return problems;
}

// Returns the numbers, from 1, of the sectors that lead nowhere but to themselves. An incomplete
// record at the end of the file is not looked at.
std::vector<int> BlackHolesIn(const std::string& sector_file) {
  const std::string bytes = ReadFile(sector_file);
  std::vector<int> holes;
  for (size_t at = 0, sector = 1; at + kSectorRecordSize <= bytes.size();
       at += kSectorRecordSize, ++sector) {
    const auto* record = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    bool hole = true;
    for (int slot = 1; slot <= kWarpSlots && hole; ++slot) {
      const int16_t warp = Get16(record + kHoleSlots.OffsetOf(slot));
      // The first slot must name the sector itself; later ones may also be 0. Sector 7 with warps
      // 7 and then zeros is a hole, but with 0 in the first slot, or 12 in a later one, it is not.
      // The loop ends at the first slot that rules it out.
      hole = warp == static_cast<int16_t>(sector) || (slot > 1 && warp == 0);
    }
    if (hole) holes.push_back(static_cast<int>(sector));
  }
  return holes;
}

int NamedBlackHole(const std::string& data_file) {
  const std::vector<uint8_t> bytes = ReadBytes(data_file);
  return DecodeBlackHoleEntry(bytes).sector;
}

std::string OneBlackHole(const std::string& bbs) {
  // Without a data file no sector is named, so there is nothing to hold the sectors against.
  if (!Exists(bbs + "/" + kBlackHoleFile)) return "";
  // The rewarping may give the new black hole warps of its own; no other sector may be one.
  const int named = NamedBlackHole(bbs + "/" + kBlackHoleFile);
  std::string problem;
  for (const int hole : BlackHolesIn(bbs + "/" + kSectorFile)) {
    if (hole != named) {
      problem += "a black hole at " + std::to_string(hole) + ", the data file names " +
                 std::to_string(named) + "; ";
    }
  }
  return problem;
}

std::string UnfinishedNights(const std::string& bbs) {
  const std::string backup = bbs + "/KXBACKUP";
  std::string problem;
  if (!std::filesystem::is_directory(backup)) return problem;
  for (const auto& night : std::filesystem::directory_iterator(backup)) {
    if (!night.is_directory()) continue;
    const std::string name = night.path().filename().string();
    const std::string path = night.path().string() + "/JOURNAL";
    const std::string journal = Exists(path) ? ReadFile(path) : "";
    // A committed night keeps its private name when it was stopped before its folder took the
    // night's own; one that was never committed has no journal of that name.
    const bool committed = !name.starts_with(".") || journal.starts_with("kxkorvex journal 3 ");
    // A night counts as finished when its journal has a line beginning with "end " and either the
    // folder has its public name or the journal opens with the expected header. A folder whose
    // name starts with a dot and that has no such header is reported even if an end line is there.
    if (!committed || journal.find("\nend ") == std::string::npos) {
      problem += "an unfinished night " + name + " is left; ";
    }
  }
  return problem;
}

std::string ReferenceRun::CheckOneNight(const std::string& root) const {
  const std::string old_files = CompareWithTemplate(root);
  const std::string new_files = CompareWithRun(root);
  // Differing from both states means some files are old and some new, or one is neither. A tree
  // that matches either state completely goes on to the check of the logs.
  if (!old_files.empty() && !new_files.empty()) {
    return "a mix of the night's old and new files (" + old_files + new_files + "); ";
  }
  return CheckLogsFollowFiles(root);
}

// Once all files are in their final state the logs are not judged here. Before that, a log may
// hold its old text, or that and the first new line, and nothing more.
std::string ReferenceRun::CheckLogsFollowFiles(const std::string& root) const {
  if (CompareWithRun(root).empty()) return "";
  // The sysop log's start line may come before a stop.
  std::string problems;
  for (const auto& [log, contents] : logs_) {
    const std::string added = contents.second.substr(contents.first.size());
    // Takes the first added line with its line end: "S\r\nT\r\n" gives "S\r\n". If nothing was
    // added, npos + 2 wraps round to 1 and the substring of an empty text is empty.
    const std::string start_line = added.substr(0, added.find("\r\n") + 2);
    const std::string now = LogOfNight(root, log);
    if (now != contents.first && now != contents.first + start_line) {
      problems += log + " tells of a night whose files are not all in place; ";
    }
  }
  return problems;
}

// Counts calls of the undisturbed run, so numbers from 1 to the result are the calls a test can
// choose to fail. The kind must fit the op: writes and renames are traced with '+', opens, reads
// and flushes with '-'.
int ReferenceRun::Count(char kind, const std::string& op) const {
  return static_cast<int>(std::count_if(trace_.begin(), trace_.end(), [&](const TraceLine& t) {
    return t.kind == kind && t.op == op;
  }));
}

// The number of points at which a run can be crashed, as crash_after counts the same calls.
int ReferenceRun::changes() const {
  return static_cast<int>(std::count_if(trace_.begin(), trace_.end(),
                                        [](const TraceLine& t) { return t.kind == '+'; }));
}

}  // namespace kx::test
