/*
 * Opens, creates, reads, writes and looks up files by path, turning failed system calls into
 * DosError. Existing files are opened through OpenRegularFile, which checks the kind before a
 * DosFile takes over the descriptor; from then on the object owns it until Close or the
 * destructor. Read and Write carry on after interruptions and partial transfers, and the other
 * reads are built on Read. Since a later system call may overwrite errno, it is saved before a
 * clean-up that precedes a throw. The look-ups and presence tests tell of a failure in their
 * result instead of throwing.
 */
#include "files/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "files/dos_error.h"
#include "files/file_system.h"

namespace kx {
namespace {

int OpenRetried(FileSystem& files, const std::string& path, int flags, mode_t mode) {
  return RetryInterrupted([&] { return files.Open(path, flags | O_CLOEXEC, mode); });
}

int OpenDescriptor(FileSystem& files, const std::string& path, int flags, FileOp op) {
  const int fd = OpenRetried(files, path, flags, 0666);
  if (fd < 0) ThrowFileError(errno, op, path);
  return fd;
}

// Opens an existing file without waiting on a FIFO or a device and refuses anything but a
// regular file, so that a FIFO or a directory planted at a game file's name stops the program
// at once with a report instead of hanging it or reading without end.
int OpenRegularFile(FileSystem& files, const std::string& path, int access) {
  const int fd = OpenDescriptor(files, path, access | O_NONBLOCK | O_NOCTTY, FileOp::kOpen);
  struct stat st;
  // No DosFile owns the descriptor yet, so each throw from here on has to be preceded by a close.
  if (files.StatOpen(fd, st) != 0) {
    const int saved = errno;
    files.Close(fd);
    ThrowFileError(saved, FileOp::kStat, path);
  }
  if (!S_ISREG(st.st_mode)) {
    files.Close(fd);
    throw DosError(kAccessDenied, FileOp::kOpen, path,
                   std::string(FileKindName(st.st_mode)) + ", not a regular file");
  }
  // O_NONBLOCK was needed for the open alone. Clearing just that bit keeps the others, such as the
  // O_APPEND of OpenAppend.
  const int flags = files.GetFlags(fd);
  if (flags < 0 || files.SetFlags(fd, flags & ~O_NONBLOCK) != 0) {
    const int saved = errno;
    files.Close(fd);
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

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // The slash is the root itself here; cutting before it would leave an empty name. A trailing
  // slash counts too: "dir/" gives "dir" here and an empty name from BaseNameOf.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

DosFile DosFile::OpenRead(FileSystem& files, const std::string& path) {
  return DosFile(files, OpenRegularFile(files, path, O_RDONLY), path);
}

DosFile DosFile::OpenReadWrite(FileSystem& files, const std::string& path) {
  return DosFile(files, OpenRegularFile(files, path, O_RDWR), path);
}

DosFile DosFile::OpenAppend(FileSystem& files, const std::string& path) {
  return DosFile(files, OpenRegularFile(files, path, O_RDWR | O_APPEND), path);
}

DosFile DosFile::Create(FileSystem& files, const std::string& path) {
  return DosFile(
      files, OpenDescriptor(files, path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, FileOp::kCreate),
      path);
}

std::optional<DosFile> DosFile::CreateExclusive(FileSystem& files, const std::string& path) {
  // With O_EXCL a link at the name counts as taken, even one that leads nowhere.
  const int fd = OpenRetried(files, path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd >= 0) return DosFile(files, fd, path);
  if (errno == EEXIST) return std::nullopt;
  ThrowFileError(errno, FileOp::kCreate, path);
}

std::optional<DosFile> DosFile::CreateUnnamed(FileSystem& files, const std::string& directory,
                                              const std::string& name) {
  // O_TMPFILE takes the directory as its path and includes O_DIRECTORY, so a kernel that does not
  // know it sees a directory opened for writing and answers EISDIR. Without O_EXCL the file may
  // still be linked to a name later.
  const int fd = OpenRetried(files, directory, O_RDWR | O_TMPFILE, 0600);
  if (fd >= 0) return DosFile(files, fd, name);
  // Kernels and file systems without unnamed files answer with one of these.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
  ThrowFileError(errno, FileOp::kCreate, name);
}

DosFile::DosFile(DosFile&& other) noexcept
    : files_(other.files_), fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) files_->Close(fd_);
    files_ = other.files_;
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

DosFile::~DosFile() {
  if (fd_ >= 0) files_->Close(fd_);
}

size_t DosFile::Read(void* buffer, size_t size) {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  // One call may return less than was asked for, so a short count does not mean the end of the
  // file; only 0 does.
  while (done < size) {
    const ssize_t n = RetryInterrupted([&] { return files_->Read(fd_, out + done, size - done); });
    if (n < 0) ThrowFileError(errno, FileOp::kRead, path_);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

std::string DosFile::ReadUpTo(size_t limit) {
  std::string bytes;
  char piece[8192];
  while (bytes.size() < limit) {
    // A file of 10000 bytes arrives as 8192, then 1808, and a last read of 0 ends the loop. A
    // limit of 9000 cuts the second piece to 808 and ends it without that read.
    const size_t n = Read(piece, std::min(sizeof piece, limit - bytes.size()));
    if (n == 0) break;
    bytes.append(piece, n);
  }
  return bytes;
}

void DosFile::ReadExact(void* buffer, size_t size) {
  if (Read(buffer, size) != size) throw DosError(kDiskReadError, FileOp::kRead, path_);
}

void DosFile::Write(const void* buffer, size_t size) {
  const auto* in = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = RetryInterrupted([&] { return files_->Write(fd_, in + done, size - done); });
    if (n < 0) ThrowFileError(errno, FileOp::kWrite, path_);
    // A write that takes nothing sets no errno, and going round again could loop for ever.
    if (n == 0) throw DosError(kDiskWriteError, FileOp::kWrite, path_);
    done += static_cast<size_t>(n);
  }
}

void DosFile::Sync() {
  if (files_->Sync(fd_) != 0) ThrowFileError(errno, FileOp::kFlush, path_);
}

void DosFile::Close() {
  // fd_ is given up first, so that neither the destructor nor a second Close closes the number
  // again, even after a throw. EINTR is passed over, not retried: on Linux the descriptor is
  // already released and its number may belong to another file.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && files_->Close(fd) != 0 && errno != EINTR) {
    ThrowFileError(errno, FileOp::kClose, path_);
  }
}

int64_t DosFile::Size() const {
  struct stat st;
  if (files_->StatOpen(fd_, st) != 0) ThrowFileError(errno, FileOp::kStat, path_);
  return st.st_size;
}

void DosFile::Seek(int64_t position) {
  // Reported as a read, so that an errno without a DOS number of its own becomes 100; Truncate
  // counts as a write and gives 101.
  if (files_->Seek(fd_, position) < 0) ThrowFileError(errno, FileOp::kRead, path_);
}

void DosFile::Truncate(int64_t size) {
  if (files_->Truncate(fd_, size) != 0) ThrowFileError(errno, FileOp::kWrite, path_);
}

namespace {

// The errno of opening `path` with `mode` (O_RDONLY or O_RDWR), or 0; the file is closed at once.
int OpenError(FileSystem& files, const std::string& path, int mode) {
  // Without blocking: a FIFO at the name is found here and refused by the checks that follow.
  const int fd = files.Open(path, mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  files.Close(fd);
  return 0;
}

}  // namespace

int ReadWriteOpenError(FileSystem& files, const std::string& path) {
  return OpenError(files, path, O_RDWR);
}

bool CanOpenReadWrite(FileSystem& files, const std::string& path) {
  return ReadWriteOpenError(files, path) == 0;
}

bool CanOpenRead(FileSystem& files, const std::string& path) {
  return OpenError(files, path, O_RDONLY) == 0;
}

const char* FileKindName(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

FileStatus InspectFile(FileSystem& files, const std::string& path) {
  struct stat st;
  // On failure only `error` is set; found() is then false, so regular() and SameFileAs can be
  // asked without a check first.
  return files.Stat(path, st) == 0 ? StatusOf(st) : FileStatus{.error = errno};
}

FileStatus InspectLink(FileSystem& files, const std::string& path) {
  struct stat st;
  return files.StatLink(path, st) == 0 ? StatusOf(st) : FileStatus{.error = errno};
}

std::string AbsoluteName(FileSystem& files, const std::string& path, bool keep_last_link) {
  const std::filesystem::path name(path);
  if (!keep_last_link) return files.CanonicalName(path).value_or(path);
  // With the last link kept, only the parent is resolved and the last part put back: "a/link"
  // becomes the resolved "a" followed by "link". A bare name has an empty parent, hence ".". If
  // CanonicalName yields nothing, `path` comes back as given.
  const std::filesystem::path parent = name.parent_path().empty() ? "." : name.parent_path();
  const std::optional<std::string> directory = files.CanonicalName(parent.string());
  return directory ? (std::filesystem::path(*directory) / name.filename()).string() : path;
}

bool FileExists(FileSystem& files, const std::string& path) {
  return InspectFile(files, path).found();
}

bool SameFile(FileSystem& files, const std::string& a, const std::string& b) {
  // Two missing files do not count as the same: both look-ups have to succeed.
  return InspectFile(files, a).SameFileAs(InspectFile(files, b));
}

void RenameFile(FileSystem& files, const std::string& from, const std::string& to) {
  if (files.Rename(from, to) != 0) ThrowFileError(errno, FileOp::kRename, from);
}

void RemoveFile(FileSystem& files, const std::string& path) {
  if (files.Unlink(path) != 0) ThrowFileError(errno, FileOp::kRemove, path);
}

void RemoveFileIfExists(FileSystem& files, const std::string& path) {
  if (files.Unlink(path) != 0 && errno != ENOENT) ThrowFileError(errno, FileOp::kRemove, path);
}

void SyncDirectoryOf(FileSystem& files, const std::string& path) {
  const std::string directory = DirectoryOf(path);
  const int fd = files.Open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) ThrowFileError(errno, FileOp::kOpen, directory);
  // EINVAL counts as success here too, as in Directory::Sync.
  const bool ok = files.Sync(fd) == 0 || errno == EINVAL;
  const int saved = errno;
  files.Close(fd);
  if (!ok) ThrowFileError(saved, FileOp::kFlush, directory);
}

std::string ReadFilePart(FileSystem& files, const std::string& path, int64_t from, size_t limit) {
  DosFile file = DosFile::OpenRead(files, path);
  // A start past the end is no error: the seek succeeds and the read that follows returns an empty
  // string.
  file.Seek(from);
  std::string bytes = file.ReadUpTo(limit);
  file.Close();
  return bytes;
}

}  // namespace kx
