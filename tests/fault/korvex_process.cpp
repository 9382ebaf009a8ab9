#include "tests/fault/korvex_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("KX_SHIM_") ||
        std::string_view(*e).starts_with("LD_PRELOAD="))
      continue;
    env_strings.emplace_back(*e);
  }
  if (preload) env_strings.push_back("LD_PRELOAD=" + ShimLibrary());
  env_strings.push_back("KX_SHIM_ROOT=" + root);
  env_strings.push_back("KX_SHIM_TIME=1800000000");  // a fixed time of day: 08:00:00.37 UTC
  env_strings.push_back("TZ=UTC");
  for (const auto& [name, value] : shim_env) env_strings.push_back(name + "=" + value);
  std::vector<char*> env;
  for (std::string& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);

  std::string binary = KorvexBinary();
  std::vector<std::string> argv_strings{binary};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  KorvexProcess process;
  process.out_path = (output.empty() ? root : output) + ".out";
  process.err_path = (output.empty() ? root : output) + ".err";
  const std::string& out_path = process.out_path;
  const std::string& err_path = process.err_path;
  const pid_t pid = ::fork();
  if (pid == 0) {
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
  while (::waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.signalled = WIFSIGNALED(status);
  result.code = result.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  result.out = ReadFile(process.out_path);
  result.err = ReadFile(process.err_path);
  return result;
}

ProcessResult RunKorvexProcess(const std::string& directory, const std::string& root,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& shim_env, bool preload) {
  return WaitKorvexProcess(StartKorvexProcess(directory, root, arguments, shim_env, preload));
}

std::vector<TraceLine> ReadTrace(const std::string& path) {
  std::vector<TraceLine> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 3) continue;
    TraceLine t{line[0], "", ""};
    const size_t space = line.find(' ', 2);
    t.op = line.substr(2, space - 2);
    if (space != std::string::npos) t.path = line.substr(space + 1);
    lines.push_back(t);
  }
  return lines;
}

std::vector<std::string> StagingFilesUnder(const std::string& directory) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".kxnew") != std::string::npos || name.ends_with(".kxpending")) {
      found.push_back(std::filesystem::relative(entry.path(), directory).string());
    }
  }
  return found;
}

void UseMemoryDisk() {
  if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
}

void ParallelFor(int count, const std::function<void(int)>& work) {
  std::atomic<int> next{0};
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

ReferenceRun::ReferenceRun(std::string base,
                           const std::function<void(const std::string&)>& make_tree)
    : base_(std::move(base)) {
  if (make_tree) {
    make_tree(base_ + "/template");
  } else {
    WriteSampleTree(Bbs(base_ + "/template"), SampleControl());
  }
  for (const std::string& file : GameFiles()) {
    whole_[file].push_back(ContentOf(Bbs(base_ + "/template") + "/" + file));
  }
  for (const std::string& log : {std::string(kSysopLog), std::string(kUserLog)}) {
    logs_[log].first = ReadFile(Bbs(base_ + "/template") + "/" + log);
  }
  const std::string root = NewCase("reference");
  const std::string trace_path = root + ".trace";
  const ProcessResult result = Run(root, {{"KX_SHIM_TRACE", trace_path}});
  if (result.signalled || result.code != 0) {
    throw std::runtime_error("the undisturbed run failed (" + std::to_string(result.code) +
                             "): " + result.out + result.err);
  }
  trace_ = ReadTrace(trace_path);
  for (const std::string& file : GameFiles()) {
    final_[file] = ContentOf(Bbs(root) + "/" + file);
    whole_[file].push_back(final_[file]);
  }
  for (auto& [log, contents] : logs_) contents.second = ReadFile(Bbs(root) + "/" + log);

  // The whole states in between: right after each rename of the run.
  int change = 0;
  for (const TraceLine& line : trace_) {
    if (line.kind != '+') continue;
    ++change;
    if (line.op != "rename") continue;
    const std::string step = NewCase("rename" + std::to_string(change));
    Run(step, {{"KX_SHIM_KILL_AFTER", std::to_string(change)}});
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

std::string ReferenceRun::NewCase(const std::string& name) const {
  const std::string root = base_ + "/" + name;
  std::filesystem::remove_all(root);
  std::filesystem::copy(base_ + "/template", root, std::filesystem::copy_options::recursive);
  return root;
}

ProcessResult ReferenceRun::Run(const std::string& root,
                                const std::map<std::string, std::string>& shim_env) const {
  return RunKorvexProcess(Bbs(root), root, {kControlFile}, shim_env);
}

KorvexProcess ReferenceRun::Start(const std::string& root,
                                  const std::map<std::string, std::string>& shim_env,
                                  const std::string& output) const {
  return StartKorvexProcess(Bbs(root), root, {kControlFile}, shim_env, true, output);
}

std::string ReferenceRun::CheckWhole(const std::string& root) const {
  std::string problems;
  for (const auto& [file, allowed] : whole_) {
    const std::string content = ContentOf(Bbs(root) + "/" + file);
    if (std::find(allowed.begin(), allowed.end(), content) == allowed.end()) {
      problems += file + " is damaged (" + std::to_string(content.size()) + " bytes); ";
    }
  }
  for (const auto& [log, contents] : logs_) {
    const std::string content = ReadFile(Bbs(root) + "/" + log);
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

int ReferenceRun::Count(char kind, const std::string& op) const {
  return static_cast<int>(std::count_if(trace_.begin(), trace_.end(), [&](const TraceLine& t) {
    return t.kind == kind && t.op == op;
  }));
}

int ReferenceRun::changes() const {
  return static_cast<int>(std::count_if(trace_.begin(), trace_.end(),
                                        [](const TraceLine& t) { return t.kind == '+'; }));
}

}  // namespace kx::test
