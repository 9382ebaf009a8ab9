/*
 * Passes file operations straight to Linux and hands back their results with errno untouched, so
 * that callers can retry or report. PosixFileSystem does this without keeping state of its own
 * about open files; descriptors belong to the callers, except that listing an open directory
 * consumes the one it is given. A few members do more than one call, and these take care over
 * which errno survives and who closes what. RealFileSystem hands out the single shared instance.
 */
#include "files/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace kx {

// PosixFileSystem does not override this, so the real file system changes owners through this body
// too.
int FileSystem::SetOwner(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }

// Fails in the way a file system without block sharing does, so an implementation that leaves it
// out looks like such a disk. PosixFileSystem overrides it with the real request.
int FileSystem::CloneFile(int, int) {
  errno = EOPNOTSUPP;
  return -1;
}

namespace {

// The names in `dir`, which is closed; nothing for a null `dir`.
std::optional<std::vector<std::string>> Names(DIR* dir) {
  // errno is still the one from the failed open, since nothing has run in between.
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

class PosixFileSystem final : public FileSystem {
 public:
  // The calls from the current directory are made as open, rename and unlink, as before there
  // were directory-relative forms.
  int OpenAt(int directory, const std::string& name, int flags, mode_t mode) override {
    // The mode counts only when the flags create a file (O_CREAT or O_TMPFILE); otherwise the
    // kernel ignores it.
    if (directory == AT_FDCWD) return ::open(name.c_str(), flags, mode);
    return ::openat(directory, name.c_str(), flags, mode);
  }
  ssize_t Read(int fd, void* buffer, size_t size) override { return ::read(fd, buffer, size); }
  ssize_t Write(int fd, const void* buffer, size_t size) override {
    return ::write(fd, buffer, size);
  }
  int Sync(int fd) override { return ::fsync(fd); }
  int SyncData(int fd) override { return ::fdatasync(fd); }
  int WritePages(int fd) override {
    // Offset 0 with length 0 means from the start through the end of the file. The call writes no
    // metadata and does not flush the disk's cache, so it cannot stand in for Sync where data must
    // survive a power cut.
    return ::sync_file_range(
        fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  }
  int Close(int fd) override { return ::close(fd); }
  off_t Seek(int fd, off_t position) override { return ::lseek(fd, position, SEEK_SET); }
  int Truncate(int fd, off_t size) override { return ::ftruncate(fd, size); }
  int GetFlags(int fd) override { return ::fcntl(fd, F_GETFL); }
  int SetFlags(int fd, int flags) override { return ::fcntl(fd, F_SETFL, flags); }
  int Lock(int fd, int operation) override { return ::flock(fd, operation); }
  int SetMode(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  // An owner of -1 tells fchown to leave the owner as it is.
  int SetGroup(int fd, gid_t group) override { return ::fchown(fd, static_cast<uid_t>(-1), group); }
  int StatOpen(int fd, struct stat& status) override { return ::fstat(fd, &status); }
  // The request goes to the destination and names the source as its argument, hence the swapped
  // order.
  int CloneFile(int from, int to) override { return ::ioctl(to, FICLONE, from); }

  int Stat(const std::string& path, struct stat& status) override {
    return ::stat(path.c_str(), &status);
  }
  int StatLink(const std::string& path, struct stat& status) override {
    return ::lstat(path.c_str(), &status);
  }
  int StatAt(int directory, const std::string& name, struct stat& status, int flags) override {
    return ::fstatat(directory, name.c_str(), &status, flags);
  }
  int StatVolume(const std::string& path, struct statvfs& volume) override {
    return ::statvfs(path.c_str(), &volume);
  }
  int Access(const std::string& path, int mode, int flags) override {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, flags);
  }
  int RenameAt(int from_directory, const std::string& from, int to_directory,
               const std::string& to) override {
    // Plain rename fits only when both names start from the current directory; one real directory
    // descriptor on either side needs renameat.
    if (from_directory == AT_FDCWD && to_directory == AT_FDCWD) {
      return ::rename(from.c_str(), to.c_str());
    }
    return ::renameat(from_directory, from.c_str(), to_directory, to.c_str());
  }
  int UnlinkAt(int directory, const std::string& name, int flags) override {
    // unlink takes no flags, so a call with AT_REMOVEDIR must go to unlinkat even from the current
    // directory.
    if (directory == AT_FDCWD && flags == 0) return ::unlink(name.c_str());
    return ::unlinkat(directory, name.c_str(), flags);
  }
  int MakeDirectoryAt(int directory, const std::string& name, mode_t mode) override {
    if (directory == AT_FDCWD) return ::mkdir(name.c_str(), mode);
    return ::mkdirat(directory, name.c_str(), mode);
  }
  int LinkAt(int from_directory, const std::string& from, int to_directory, const std::string& to,
             int flags) override {
    return ::linkat(from_directory, from.c_str(), to_directory, to.c_str(), flags);
  }
  int ChangeMode(const std::string& path, mode_t mode) override {
    return ::chmod(path.c_str(), mode);
  }

  int LinkOpen(int fd, const std::string& path) override {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The entry under /proc is a symbolic link to the open file. AT_SYMLINK_FOLLOW makes linkat
    // name the file itself; without it the call would try to link the /proc entry.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // ENOENT may mean that /proc is not mounted, so the other way is tried. Any other error, such
    // as EEXIST for a taken name, is final and goes back to the caller.
    if (errno != ENOENT) return -1;
    // Without /proc, a process that may read any file can still link by descriptor.
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
  }

  std::optional<std::vector<std::string>> ListDirectory(const std::string& directory) override {
    return Names(::opendir(directory.c_str()));
  }

  std::optional<std::vector<std::string>> ListOpenDirectory(int fd) override {
    // On success the stream owns `fd`, and the closedir in Names closes it; the caller must not
    // close it again.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      // After a failure `fd` is still open and has to be closed here. That close may overwrite
      // errno, so the reason for the failure is put back afterwards.
      const int error = errno;
      ::close(fd);
      errno = error;
    }
    return Names(dir);
  }

  std::optional<std::string> RealPath(const std::string& path) override {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
  }

  std::optional<std::string> CanonicalName(const std::string& path) override {
    std::error_code error;
    // The overload with an error code reports a failed lookup there instead of throwing a
    // filesystem_error.
    const std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
    if (error) return std::nullopt;
    return full.string();
  }

  mode_t CreationMask() override {
    // umask can only be read by setting it; the lock keeps two threads from seeing each
    // other's 0 in between.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }

  std::optional<std::string> MakeTemporaryDirectory(const std::string& pattern) override {
    // mkdtemp writes the new name over the pattern's last six characters, so it works on a copy
    // and the caller's pattern stays as it was.
    std::string name = pattern;
    if (::mkdtemp(name.data()) == nullptr) return std::nullopt;
    return name;
  }

  int ChangeDirectory(const std::string& path) override { return ::chdir(path.c_str()); }
  int ChangeDirectoryOpen(int fd) override { return ::fchdir(fd); }
};

}  // namespace

FileSystem& RealFileSystem() {
  // Built on the first call, which C++ makes safe between threads, and the same object for every
  // caller.
  static PosixFileSystem files;
  return files;
}

}  // namespace kx
