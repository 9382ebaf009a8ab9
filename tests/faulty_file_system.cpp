/*
 * Runs file calls on the real file system under a scratch directory while following a fault plan.
 * The usual route is a check for an earlier crash, a trace line, a check whether this is the call
 * to fail, the real call, and then, if it altered the disk, a count of the change. That order
 * means a failed call never reaches the disk, while a crash comes only once its change is there.
 * The counters run for the life of the object, so one object serves one planned run.
 */
#include "tests/faulty_file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace kx::test {

FaultyFileSystem::FaultyFileSystem(std::string directory, FaultPlan plan)
    : directory_(std::move(directory)), plan_(std::move(plan)) {}

// Closes through the real file system, since this class's own Close would erase from paths_ while
// the loop walks it.
FaultyFileSystem::~FaultyFileSystem() {
  // Descriptors a crashed run left open die with the process after a kill.
  for (const auto& [fd, path] : paths_) RealFileSystem().Close(fd);
}

// With the directory "/tmp/t", "GAME.DAT" becomes "/tmp/t/GAME.DAT", while "/etc/x" stays as it
// is.
std::string FaultyFileSystem::At(const std::string& path) const {
  if (path.starts_with('/')) return path;
  return directory_ + "/" + path;
}

// The trace keeps the name as the caller gave it, without the scratch directory. A name relative
// to a descriptor gets that descriptor's path in front: "A.LOG" in a directory opened as "data" is
// traced as "data/A.LOG".
std::string FaultyFileSystem::Named(int directory, const std::string& name) const {
  if (directory == AT_FDCWD || name.starts_with('/')) return name;
  return PathOf(directory) + "/" + name;
}

// Only names relative to the current directory need the prefix. For a real directory descriptor
// the kernel resolves the name itself, and that directory was already opened at its prefixed
// place.
std::string FaultyFileSystem::RealName(int directory, const std::string& name) const {
  return directory == AT_FDCWD ? At(name) : name;
}

const std::string& FaultyFileSystem::PathOf(int fd) const {
  // Static because the function returns a reference, which must outlive the call. It stands for
  // descriptors that were not opened through OpenAt or are already closed.
  static const std::string unknown = "(unknown)";
  const auto found = paths_.find(fd);
  return found == paths_.end() ? unknown : found->second;
}

bool FaultyFileSystem::Dead(bool may_throw) {
  if (!crashed_) return false;
  if (may_throw) throw SimulatedCrash{};
  errno = EIO;
  return true;
}

bool FaultyFileSystem::Fails(const std::string& op, const std::string& path) {
  // The counter moves only when the operation matches, because the second test is skipped
  // otherwise. With fail_op "fsync" and fail_at 2, the first flush counts 1 and passes, the second
  // fails, and the third counts 3 and passes again.
  if (op != plan_.fail_op || ++op_calls_ != plan_.fail_at) return false;
  trace_.push_back({'!', op, path});
  failed_path_ = path;
  // Set after the bookkeeping, whose allocations could otherwise overwrite errno.
  errno = plan_.fail_errno;
  return true;
}

bool FaultyFileSystem::IsCrashPoint() const {
  // Asked before the change is counted, hence the one added: with crash_after 2 and one change
  // made, the next change is the crash point.
  return plan_.crash_after > 0 && changes_ + 1 == plan_.crash_after;
}

void FaultyFileSystem::Changed(const std::string& op, const std::string& path, bool may_throw) {
  trace_.push_back({'+', op, path});
  // Counting starts at 1, so a crash_after of 0 never matches.
  if (++changes_ != plan_.crash_after) return;
  // Set before the throw, so that destructors run by the unwinding already find the process dead.
  crashed_ = true;
  if (may_throw) throw SimulatedCrash{};
}

int FaultyFileSystem::OpenAt(int directory, const std::string& name, int flags, mode_t mode) {
  if (Dead()) return -1;
  const std::string path = Named(directory, name);
  trace_.push_back({'-', "open", path});
  // A planned failure leaves two lines in the trace, the '-' of the attempt and then the '!'.
  if (Fails("open", path)) return -1;
  const int fd = RealFileSystem().OpenAt(directory, RealName(directory, name), flags, mode);
  if (fd < 0) return fd;
  // A crash right after the create leaves the descriptor to the destructor, as a kill leaves
  // it to the kernel.
  paths_[fd] = path;
  // The flags decide, not the disk: opening an existing file with O_CREAT counts as a change too.
  if (flags & (O_CREAT | O_TRUNC)) Changed("create", path);
  return fd;
}

ssize_t FaultyFileSystem::Read(int fd, void* buffer, size_t size) {
  if (Dead()) return -1;
  trace_.push_back({'-', "read", PathOf(fd)});
  if (Fails("read", PathOf(fd))) return -1;
  return RealFileSystem().Read(fd, buffer, size);
}

ssize_t FaultyFileSystem::Write(int fd, const void* buffer, size_t size) {
  if (Dead()) return -1;
  if (Fails("write", PathOf(fd))) return -1;
  // Halved before the real call, so that the disk holds just the first part: 8 bytes become 4 and
  // 9 become 4. A single byte is written whole.
  if (plan_.torn && IsCrashPoint() && size > 1) size /= 2;
  const ssize_t n = RealFileSystem().Write(fd, buffer, size);
  // A write that fails or stores nothing is no change and can't trigger the crash.
  if (n > 0) Changed("write", PathOf(fd));
  return n;
}

int FaultyFileSystem::Sync(int fd) {
  if (Dead()) return -1;
  trace_.push_back({'-', "fsync", PathOf(fd)});
  if (Fails("fsync", PathOf(fd))) return -1;
  return RealFileSystem().Sync(fd);
}

// Shares the name "fsync", and so one counter, with Sync and WritePages; fail_at 2 may hit this
// call after a Sync.
int FaultyFileSystem::SyncData(int fd) {
  if (Dead()) return -1;
  trace_.push_back({'-', "fsync", PathOf(fd)});
  if (Fails("fsync", PathOf(fd))) return -1;
  return RealFileSystem().SyncData(fd);
}

int FaultyFileSystem::WritePages(int fd) {
  if (Dead()) return -1;
  trace_.push_back({'-', "fsync", PathOf(fd)});
  if (Fails("fsync", PathOf(fd))) return -1;
  return RealFileSystem().WritePages(fd);
}

int FaultyFileSystem::Close(int fd) {
  // Forgotten first, so that the destructor doesn't close the number again after the kernel has
  // given it to another file. There is no crash check, as descriptors must still be released while
  // a crash unwinds.
  paths_.erase(fd);
  return RealFileSystem().Close(fd);
}

off_t FaultyFileSystem::Seek(int fd, off_t position) {
  if (Dead()) return -1;
  return RealFileSystem().Seek(fd, position);
}

// Counts towards crash_after, but a plan can't make it fail, as it never asks Fails.
int FaultyFileSystem::Truncate(int fd, off_t size) {
  if (Dead()) return -1;
  const int result = RealFileSystem().Truncate(fd, size);
  if (result == 0) Changed("truncate", PathOf(fd));
  return result;
}

int FaultyFileSystem::GetFlags(int fd) {
  if (Dead()) return -1;
  return RealFileSystem().GetFlags(fd);
}

int FaultyFileSystem::SetFlags(int fd, int flags) {
  if (Dead()) return -1;
  return RealFileSystem().SetFlags(fd, flags);
}

int FaultyFileSystem::Lock(int fd, int operation) {
  if (Dead()) return -1;
  return RealFileSystem().Lock(fd, operation);
}

// Changes of mode and group are neither traced nor counted, so they don't shift crash_after.
int FaultyFileSystem::SetMode(int fd, mode_t mode) {
  if (Dead()) return -1;
  return RealFileSystem().SetMode(fd, mode);
}

int FaultyFileSystem::SetGroup(int fd, gid_t group) {
  if (Dead()) return -1;
  return RealFileSystem().SetGroup(fd, group);
}

int FaultyFileSystem::StatOpen(int fd, struct stat& status) {
  if (Dead()) return -1;
  return RealFileSystem().StatOpen(fd, status);
}

int FaultyFileSystem::Stat(const std::string& path, struct stat& status) {
  if (Dead()) return -1;
  return RealFileSystem().Stat(At(path), status);
}

int FaultyFileSystem::StatLink(const std::string& path, struct stat& status) {
  if (Dead()) return -1;
  return RealFileSystem().StatLink(At(path), status);
}

int FaultyFileSystem::StatAt(int directory, const std::string& name, struct stat& status,
                             int flags) {
  if (Dead()) return -1;
  return RealFileSystem().StatAt(directory, RealName(directory, name), status, flags);
}

int FaultyFileSystem::StatVolume(const std::string& path, struct statvfs& volume) {
  if (Dead()) return -1;
  return RealFileSystem().StatVolume(At(path), volume);
}

int FaultyFileSystem::Access(const std::string& path, int mode, int flags) {
  if (Dead()) return -1;
  return RealFileSystem().Access(At(path), mode, flags);
}

int FaultyFileSystem::RenameAt(int from_directory, const std::string& from, int to_directory,
                               const std::string& to) {
  if (Dead()) return -1;
  // A rename is traced under its old name, a link under its new one.
  const std::string path = Named(from_directory, from);
  if (Fails("rename", path)) return -1;
  const int result = RealFileSystem().RenameAt(from_directory, RealName(from_directory, from),
                                               to_directory, RealName(to_directory, to));
  if (result == 0) Changed("rename", path);
  return result;
}

int FaultyFileSystem::UnlinkAt(int directory, const std::string& name, int flags) {
  // A staging file's destructor unlinks: no throw here.
  if (Dead(false)) return -1;
  const int result = RealFileSystem().UnlinkAt(directory, RealName(directory, name), flags);
  // When this is the crash point the caller still gets 0, and the crash shows at the next call
  // that may throw.
  if (result == 0) Changed("unlink", Named(directory, name), false);
  return result;
}

int FaultyFileSystem::MakeDirectoryAt(int directory, const std::string& name, mode_t mode) {
  if (Dead()) return -1;
  const int result = RealFileSystem().MakeDirectoryAt(directory, RealName(directory, name), mode);
  if (result == 0) Changed("mkdir", Named(directory, name));
  return result;
}

int FaultyFileSystem::LinkAt(int from_directory, const std::string& from, int to_directory,
                             const std::string& to, int flags) {
  if (Dead()) return -1;
  const int result = RealFileSystem().LinkAt(from_directory, RealName(from_directory, from),
                                             to_directory, RealName(to_directory, to), flags);
  if (result == 0) Changed("link", Named(to_directory, to));
  return result;
}

int FaultyFileSystem::ChangeMode(const std::string& path, mode_t mode) {
  if (Dead()) return -1;
  return RealFileSystem().ChangeMode(At(path), mode);
}

int FaultyFileSystem::LinkOpen(int fd, const std::string& path) {
  if (Dead()) return -1;
  const int result = RealFileSystem().LinkOpen(fd, At(path));
  if (result == 0) Changed("link", path);
  return result;
}

std::optional<std::vector<std::string>> FaultyFileSystem::ListDirectory(
    const std::string& directory) {
  if (Dead()) return std::nullopt;
  return RealFileSystem().ListDirectory(At(directory));
}

// Takes the descriptor over from the caller: it is closed here after a crash and otherwise handed
// on, so it leaves paths_ either way.
std::optional<std::vector<std::string>> FaultyFileSystem::ListOpenDirectory(int fd) {
  if (Dead(false)) {
    Close(fd);
    return std::nullopt;
  }
  paths_.erase(fd);
  return RealFileSystem().ListOpenDirectory(fd);
}

std::optional<std::string> FaultyFileSystem::RealPath(const std::string& path) {
  if (Dead()) return std::nullopt;
  return RealFileSystem().RealPath(At(path));
}

std::optional<std::string> FaultyFileSystem::CanonicalName(const std::string& path) {
  if (Dead()) return std::nullopt;
  return RealFileSystem().CanonicalName(At(path));
}

// Answers after a crash too, as a mode_t has no value that reports failure.
mode_t FaultyFileSystem::CreationMask() { return RealFileSystem().CreationMask(); }

}  // namespace kx::test
