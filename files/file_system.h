// The one door through which the programs reach the file system. Every call that opens, reads,
// writes, looks up, renames or removes a file goes through the FileSystem the program was given:
// each main passes the real one, whose members make the system calls themselves; a test passes
// a fake that fails a chosen call or stops the program after a chosen change, and so drives the
// whole run in its own process.
//
// Each member behaves as the system call it is named after (given in its comment): it returns
// what that call returns and leaves errno as that call does. Turning errno into an error stays
// with the callers (DosFile, StagedFile and the like), so that the reports and exit codes are the
// same whichever implementation is given.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kx {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // openat; `directory` is an open directory, or AT_FDCWD for the current one.
  virtual int OpenAt(int directory, const std::string& name, int flags, mode_t mode) = 0;
  virtual ssize_t Read(int fd, void* buffer, size_t size) = 0;         // read
  virtual ssize_t Write(int fd, const void* buffer, size_t size) = 0;  // write
  virtual int Sync(int fd) = 0;                                        // fsync
  virtual int SyncData(int fd) = 0;                                    // fdatasync
  // Writes the file's dirty pages out and waits for them, without the flush of the disk's own
  // cache (sync_file_range over the whole file, waiting before and after).
  virtual int WritePages(int fd) = 0;
  virtual int Close(int fd) = 0;                          // close
  virtual off_t Seek(int fd, off_t position) = 0;         // lseek from the start
  virtual int Truncate(int fd, off_t size) = 0;           // ftruncate
  virtual int GetFlags(int fd) = 0;                       // fcntl F_GETFL
  virtual int SetFlags(int fd, int flags) = 0;            // fcntl F_SETFL
  virtual int Lock(int fd, int operation) = 0;            // flock
  virtual int SetMode(int fd, mode_t mode) = 0;           // fchmod
  virtual int SetGroup(int fd, gid_t group) = 0;          // fchown, owner kept
  virtual int SetOwner(int fd, uid_t owner, gid_t group);  // fchown; calls it unless overridden
  virtual int StatOpen(int fd, struct stat& status) = 0;  // fstat
  // Makes the open file `to` share the blocks of the open file `from` (ioctl FICLONE), so that
  // it holds the same bytes at no cost of writing; either file's later writes stay its own.
  // Fails with EOPNOTSUPP unless overridden.
  virtual int CloneFile(int from, int to);

  virtual int Stat(const std::string& path, struct stat& status) = 0;      // stat
  virtual int StatLink(const std::string& path, struct stat& status) = 0;  // lstat
  // fstatat of `name` in the directory open at `directory`; `flags` 0 or AT_SYMLINK_NOFOLLOW.
  virtual int StatAt(int directory, const std::string& name, struct stat& status, int flags) = 0;
  virtual int StatVolume(const std::string& path, struct statvfs& volume) = 0;  // statvfs
  // faccessat from the current directory; `flags` 0 or AT_EACCESS.
  virtual int Access(const std::string& path, int mode, int flags) = 0;
  virtual int RenameAt(int from_directory, const std::string& from, int to_directory,
                       const std::string& to) = 0;                                       // renameat
  virtual int UnlinkAt(int directory, const std::string& name, int flags) = 0;           // unlinkat
  virtual int MakeDirectoryAt(int directory, const std::string& name, mode_t mode) = 0;  // mkdirat
  virtual int LinkAt(int from_directory, const std::string& from, int to_directory,
                     const std::string& to, int flags) = 0;          // linkat
  virtual int ChangeMode(const std::string& path, mode_t mode) = 0;  // chmod
  // Gives the unnamed file `fd` (opened with O_TMPFILE) the name `path` (linkat); fails with
  // EEXIST when the name is taken.
  virtual int LinkOpen(int fd, const std::string& path) = 0;
  // The names in `directory` (opendir and readdir), "." and ".." among them; nothing, with
  // errno set, when it cannot be read.
  virtual std::optional<std::vector<std::string>> ListDirectory(const std::string& directory) = 0;
  // The same for the directory open at `fd` (fdopendir), which is closed whatever happens.
  virtual std::optional<std::vector<std::string>> ListOpenDirectory(int fd) = 0;
  // realpath: every link resolved; nothing, with errno set, when a part is missing.
  virtual std::optional<std::string> RealPath(const std::string& path) = 0;
  // The absolute name with every link resolved as far as the parts exist, the rest kept as
  // written (std::filesystem::weakly_canonical); nothing when the look-up fails.
  virtual std::optional<std::string> CanonicalName(const std::string& path) = 0;
  // The permission bits that new files lose (the process's umask), without changing them.
  virtual mode_t CreationMask() = 0;
  // mkdtemp: makes a new folder (0700) named `pattern` with its last six characters, "XXXXXX",
  // replaced so that the name is new; its name, or nothing with errno set.
  virtual std::optional<std::string> MakeTemporaryDirectory(const std::string& pattern) = 0;
  // chdir, and fchdir to the directory open at `fd`: where relative paths start from then.
  virtual int ChangeDirectory(const std::string& path) = 0;
  virtual int ChangeDirectoryOpen(int fd) = 0;

  // The calls on paths from the current directory.
  int Open(const std::string& path, int flags, mode_t mode) {
    return OpenAt(AT_FDCWD, path, flags, mode);
  }
  int Rename(const std::string& from, const std::string& to) {
    return RenameAt(AT_FDCWD, from, AT_FDCWD, to);
  }
  int Unlink(const std::string& path) { return UnlinkAt(AT_FDCWD, path, 0); }
};

// Makes `call` (one call through a FileSystem) again for as long as it fails with EINTR, and
// returns what the last one returned, errno as that one left it.
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// The file system of the machine: each member makes its system call.
FileSystem& RealFileSystem();

}  // namespace kx
