// A file system for tests: the machine's own, on a scratch directory, that traces the calls it is
// given and, on cue, fails one of them with a chosen errno or "crashes" after a chosen change of
// the disk, leaving the files as a kill at that moment would. It does for code in the test's own
// process what the fault shim does for a program run in a child process.
#pragma once

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "common/file_system.h"

namespace kx::test {

// Thrown by FaultyFileSystem at the change after which the program is to stop as if killed. It
// derives from nothing, so that no handler of the programs (which catch DosError, Refusal or
// std::exception) takes it for an error of their own.
struct SimulatedCrash {};

// One traced call: its kind ('+' changes the disk, '-' does not, '!' failed on purpose), the
// call and the path. The calls are those the fault shim names: "open", "read", "fsync" (any
// flush of a file) are '-'; "create", "write", "truncate", "link", "rename", "unlink" and
// "mkdir" (which the shim does not watch) are '+'.
struct TraceLine {
  char kind;
  std::string op;
  std::string path;
};

// What a FaultyFileSystem does to the code that uses it: fail one call, or crash after a change.
struct FaultPlan {
  std::string fail_op;  // "open", "read", "write", "fsync" or "rename"; empty for none
  int fail_at = 0;      // the call of `fail_op` that fails, from 1
  int fail_errno = EIO;
  int crash_after = 0;  // the change after which SimulatedCrash is thrown; 0 for none
  bool torn = false;    // that change, when it is a write, writes only half
};

class FaultyFileSystem final : public FileSystem {
 public:
  // Relative paths are taken from `directory` (an absolute path) instead of the current
  // directory, so that runs on several trees can go on at once, one per thread.
  explicit FaultyFileSystem(std::string directory, FaultPlan plan = {});
  ~FaultyFileSystem() override;

  const std::vector<TraceLine>& trace() const { return trace_; }
  // The path of the call that failed on purpose; empty when none did.
  const std::string& failed_path() const { return failed_path_; }
  // Whether the crash came. After it every call but close fails with EIO and changes nothing,
  // as nothing more happens after a kill.
  bool crashed() const { return crashed_; }

  int OpenAt(int directory, const std::string& name, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, size_t size) override;
  ssize_t Write(int fd, const void* buffer, size_t size) override;
  int Sync(int fd) override;
  int SyncData(int fd) override;
  int WritePages(int fd) override;
  int Close(int fd) override;
  off_t Seek(int fd, off_t position) override;
  int Truncate(int fd, off_t size) override;
  int GetFlags(int fd) override;
  int SetFlags(int fd, int flags) override;
  int Lock(int fd, int operation) override;
  int SetMode(int fd, mode_t mode) override;
  int SetGroup(int fd, gid_t group) override;
  int StatOpen(int fd, struct stat& status) override;
  int Stat(const std::string& path, struct stat& status) override;
  int StatLink(const std::string& path, struct stat& status) override;
  int StatAt(int directory, const std::string& name, struct stat& status, int flags) override;
  int StatVolume(const std::string& path, struct statvfs& volume) override;
  int Access(const std::string& path, int mode, int flags) override;
  int RenameAt(int from_directory, const std::string& from, int to_directory,
               const std::string& to) override;
  int UnlinkAt(int directory, const std::string& name, int flags) override;
  int MakeDirectoryAt(int directory, const std::string& name, mode_t mode) override;
  int LinkAt(int from_directory, const std::string& from, int to_directory, const std::string& to,
             int flags) override;
  int ChangeMode(const std::string& path, mode_t mode) override;
  int LinkOpen(int fd, const std::string& path) override;
  std::optional<std::vector<std::string>> ListDirectory(const std::string& directory) override;
  std::optional<std::vector<std::string>> ListOpenDirectory(int fd) override;
  std::optional<std::string> RealPath(const std::string& path) override;
  std::optional<std::string> CanonicalName(const std::string& path) override;
  mode_t CreationMask() override;

 private:
  std::string At(const std::string& path) const;
  // `name` in the directory open at `directory`: as traced, and as given to the real call.
  std::string Named(int directory, const std::string& name) const;
  std::string RealName(int directory, const std::string& name) const;
  const std::string& PathOf(int fd) const;
  // Whether the process is past its crash: then the call fails with EIO, and throws unless it
  // may come from a destructor (close, unlink), which must not throw.
  bool Dead(bool may_throw = true);
  // Counts a call of `op`; whether it is the one to fail (errno is then set).
  bool Fails(const std::string& op, const std::string& path);
  // Records a change made; at the chosen one, crashes.
  void Changed(const std::string& op, const std::string& path, bool may_throw = true);
  bool IsCrashPoint() const;

  std::string directory_;
  FaultPlan plan_;
  std::vector<TraceLine> trace_;
  std::map<int, std::string> paths_;  // open descriptor -> the path it was opened by
  std::string failed_path_;
  int op_calls_ = 0;
  int changes_ = 0;
  bool crashed_ = false;
};

}  // namespace kx::test
