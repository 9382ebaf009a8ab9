/*
 * Wraps the POSIX file calls so that most failures are thrown with the errno, the operation and
 * the path. A DosFile owns one descriptor, which moves from object to object and is closed by the
 * last holder. The functions that only look at a path report failure in their result instead, so
 * callers can ask about files that may be missing. To replace a file so that it outlasts a crash,
 * the order matters: write, Sync, Close, RenameFile, then SyncDirectoryOf.
 */
#include "common/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "common/dos_error.h"

namespace kx {
namespace {

// The mode 0666 counts only when the flags create a file, and the umask still narrows it. A signal
// that interrupts the open leads to another try, not to an error.
int OpenDescriptor(const std::string& path, int flags, FileOp op) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowFileError(errno, op, path);
  return fd;
}

// Opens an existing file without waiting on a FIFO or a device and refuses anything but a
// regular file, so that a FIFO or a directory planted at a game file's name stops the program
// at once with a report instead of hanging it or reading without end.
int OpenRegularFile(const std::string& path, int access) {
  // The type is tested on the open descriptor, not on the path, so the file judged is the very
  // file used later. O_NOCTTY keeps a terminal at this name from becoming the controlling one.
  const int fd = OpenDescriptor(path, access | O_NONBLOCK | O_NOCTTY, FileOp::kOpen);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Kept aside because close may overwrite errno before it is reported.
    const int saved = errno;
    ::close(fd);
    ThrowFileError(saved, FileOp::kStat, path);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw DosError(kAccessDenied, FileOp::kOpen, path,
                   std::string(FileKindName(st.st_mode)) + ", not a regular file");
  }
  // O_NONBLOCK was wanted for the open alone. Only that bit is cleared, so O_APPEND from
  // OpenAppend stays in force.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int saved = errno;
    ::close(fd);
    ThrowFileError(saved, FileOp::kOpen, path);
  }
  return fd;
}

FileStatus StatusOf(const struct stat& st) {
  FileStatus status;
  status.mode = st.st_mode;
  status.device = st.st_dev;
  status.inode = st.st_ino;
  status.size = st.st_size;
  return status;
}

}  // namespace

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so the result can always be opened as
// a directory name.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

DosFile DosFile::OpenRead(const std::string& path) {
  return DosFile(OpenRegularFile(path, O_RDONLY), path);
}

DosFile DosFile::OpenReadWrite(const std::string& path) {
  return DosFile(OpenRegularFile(path, O_RDWR), path);
}

// With O_APPEND each write goes to the current end of the file, whatever Seek has set; Seek
// matters for reads only. The file must exist already, as nothing here creates it.
DosFile DosFile::OpenAppend(const std::string& path) {
  return DosFile(OpenRegularFile(path, O_RDWR | O_APPEND), path);
}

// Empties a file that is already there. O_NOFOLLOW makes the call fail when the last part of the
// path is a symbolic link, so a link's target is not truncated.
DosFile DosFile::Create(const std::string& path) {
  return DosFile(OpenDescriptor(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, FileOp::kCreate),
                 path);
}

// O_EXCL makes the test for the name and the creation one step, so of two callers only one gets
// the file. A taken name, even a dangling link, gives nothing; other failures throw. Mode 0600
// keeps the file to its owner.
std::optional<DosFile> DosFile::CreateExclusive(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return DosFile(fd, path);
  if (errno == EEXIST) return std::nullopt;
  ThrowFileError(errno, FileOp::kCreate, path);
}

// O_TMPFILE makes a file without a directory entry, which vanishes when its last descriptor closes
// unless it is linked in. `name` therefore serves messages only. Nothing returned means the caller
// needs another way, such as a named file.
std::optional<DosFile> DosFile::CreateUnnamed(const std::string& directory,
                                              const std::string& name) {
  int fd;
  do {
    fd = ::open(directory.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return DosFile(fd, name);
  // Kernels and file systems without unnamed files answer with one of these.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
  ThrowFileError(errno, FileOp::kCreate, name);
}

// The source is left with -1, which the destructor skips, so a descriptor is closed by one owner
// only.
DosFile::DosFile(DosFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  // Without this test a self-assignment would close the descriptor the object is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

DosFile::~DosFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Goes on after short reads, so a result below `size` means the end of the file was reached. If
// 430 bytes are asked for and the first read brings 200, the next asks for the other 230.
size_t DosFile::Read(void* buffer, size_t size) {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError(errno, FileOp::kRead, path_);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void DosFile::ReadExact(void* buffer, size_t size) {
  if (Read(buffer, size) != size) throw DosError(kDiskReadError, FileOp::kRead, path_);
}

void DosFile::Write(const void* buffer, size_t size) {
  const auto* in = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, in + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError(errno, FileOp::kWrite, path_);
    }
    // A write that takes nothing without an error would otherwise keep this loop running forever.
    if (n == 0) throw DosError(kDiskWriteError, FileOp::kWrite, path_);
    done += static_cast<size_t>(n);
  }
}

void DosFile::Sync() {
  if (::fsync(fd_) != 0) ThrowFileError(errno, FileOp::kFlush, path_);
}

// The descriptor is given up before the close, so the destructor does not close it again even when
// this throws. EINTR passes as success because Linux has released the descriptor by then, and a
// second close could hit a number already reused. The destructor ignores close errors, so call
// this where they matter.
void DosFile::Close() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) ThrowFileError(errno, FileOp::kClose, path_);
}

int64_t DosFile::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) ThrowFileError(errno, FileOp::kStat, path_);
  return st.st_size;
}

void DosFile::Seek(int64_t position) {
  if (::lseek(fd_, position, SEEK_SET) < 0) ThrowFileError(errno, FileOp::kRead, path_);
}

// Can also lengthen the file, with zeros; the read and write position stays where it was.
void DosFile::Truncate(int64_t size) {
  if (::ftruncate(fd_, size) != 0) ThrowFileError(errno, FileOp::kWrite, path_);
}

int ReadWriteOpenError(const std::string& path) {
  // Without blocking: a FIFO at the name is found here and refused by the checks that follow.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool CanOpenReadWrite(const std::string& path) { return ReadWriteOpenError(path) == 0; }

const char* FileKindName(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// Follows links and does not throw: a missing file comes back with ENOENT in `error`. InspectLink
// differs in describing a link itself, not its target.
FileStatus InspectFile(const std::string& path) {
  FileStatus status;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    status.error = errno;
    return status;
  }
  return StatusOf(st);
}

FileStatus InspectLink(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    FileStatus status;
    status.error = errno;
    return status;
  }
  return StatusOf(st);
}

// With `keep_last_link` only the directory part is resolved. If d/f is a link to /x/g, the result
// then still ends in d/f; without it, the result is /x/g. When resolving fails, the path comes
// back as given.
std::string AbsoluteName(const std::string& path, bool keep_last_link) {
  const std::filesystem::path name(path);
  std::error_code error;
  if (!keep_last_link) {
    const std::filesystem::path full = std::filesystem::weakly_canonical(name, error);
    return error ? path : full.string();
  }
  const std::filesystem::path parent = name.parent_path().empty() ? "." : name.parent_path();
  const std::filesystem::path directory = std::filesystem::weakly_canonical(parent, error);
  return error ? path : (directory / name.filename()).string();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Device and inode together identify a file, so hard links and symbolic links to one file count as
// the same. If either name cannot be looked up the answer is false, even for two equal names.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// On one file system the change is atomic: `to` names either the old file or the new one, never
// nothing. Between file systems rename fails.
void RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) ThrowFileError(errno, FileOp::kRename, from);
}

void RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) ThrowFileError(errno, FileOp::kRemove, path);
}

void RemoveFileIfExists(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowFileError(errno, FileOp::kRemove, path);
}

void SyncDirectoryOf(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowFileError(errno, FileOp::kOpen, directory);
  // Syncing the directory makes a new, renamed or removed name itself durable; syncing the file
  // covers only its contents. EINVAL is accepted because some file systems cannot sync a
  // directory.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  const int saved = errno;
  ::close(fd);
  if (!ok) ThrowFileError(saved, FileOp::kFlush, directory);
}

}  // namespace kx
