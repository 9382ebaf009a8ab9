/*
 * Works on the entries of one folder relative to a descriptor that the object owns and its
 * destructor closes. System calls go through the FileSystem given to Open, which must outlive the
 * object, since only a pointer to it is kept. Failures are read from errno and thrown as DosError,
 * except where a missing or taken name is an ordinary answer. Names made, renamed or removed here
 * are not flushed until the caller runs Sync.
 */
#include "files/directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "files/dos_error.h"
#include "files/file_system.h"

namespace kx {
std::optional<Directory> Directory::Open(FileSystem& files, int parent, const std::string& name,
                                         const std::string& path) {
  const int fd = RetryInterrupted([&] {
    return files.OpenAt(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  });
  if (fd >= 0) return Directory(files, fd, path);
  if (errno == ENOENT) return std::nullopt;
  // Thrown directly because DosCodeFromErrno would turn both values into error 3, while a link or
  // a non-folder at the name is to be reported as 5.
  if (errno == ELOOP || errno == ENOTDIR) throw DosError(kAccessDenied, FileOp::kOpen, path);
  ThrowFileError(errno, FileOp::kOpen, path);
}

Directory::Directory(Directory&& other) noexcept
    : files_(other.files_), fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) files_->Close(fd_);
    files_ = other.files_;
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Directory::~Directory() {
  if (fd_ >= 0) files_->Close(fd_);
}

void Directory::Sync() const {
  // EINVAL is let pass: a file system that cannot flush directories answers with it.
  if (files_->Sync(fd_) != 0 && errno != EINVAL) ThrowFileError(errno, FileOp::kFlush, path_);
}

std::vector<std::string> Directory::Names() const {
  // Listing moves the read position of an open directory, so it gets a fresh descriptor; fd_ is
  // not moved and a repeated call lists from the start.
  const int fd = files_->OpenAt(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) ThrowFileError(errno, FileOp::kOpen, path_);
  const std::optional<std::vector<std::string>> all = files_->ListOpenDirectory(fd);
  if (!all) ThrowFileError(errno, FileOp::kRead, path_);
  std::vector<std::string> names;
  for (const std::string& name : *all) {
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

std::optional<DosFile> Directory::OpenFile(const std::string& name, bool write) const {
  const int fd = RetryInterrupted([&] {
    // O_NONBLOCK keeps the open from waiting on a FIFO. The kind is checked on the open
    // descriptor, so the file checked is the file returned.
    return files_->OpenAt(fd_, name,
                          (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  });
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw DosError(kAccessDenied, FileOp::kOpen, PathOf(name));
    ThrowFileError(errno, FileOp::kOpen, PathOf(name));
  }
  // Adopted before the checks, so that a throw below closes the descriptor through the destructor.
  DosFile file = DosFile::Adopt(*files_, fd, PathOf(name));
  struct stat st;
  if (files_->StatOpen(fd, st) != 0) ThrowFileError(errno, FileOp::kStat, PathOf(name));
  if (!S_ISREG(st.st_mode)) {
    throw DosError(kAccessDenied, FileOp::kOpen, PathOf(name),
                   std::string(FileKindName(st.st_mode)) + ", not a regular file");
  }
  return file;
}

DosFile Directory::CreateFile(const std::string& name, const std::string& shown_as) const {
  const std::string shown = shown_as.empty() ? PathOf(name) : shown_as;
  const int fd = RetryInterrupted([&] {
    return files_->OpenAt(fd_, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (fd < 0) ThrowFileError(errno, FileOp::kCreate, shown);
  return DosFile::Adopt(*files_, fd, shown);
}

void Directory::RemoveFile(const std::string& name) const {
  if (files_->UnlinkAt(fd_, name, 0) != 0 && errno != ENOENT) {
    ThrowFileError(errno, FileOp::kRemove, PathOf(name));
  }
}

void Directory::RemoveFolder(const std::string& name) const {
  std::optional<Directory> folder = Folder(name);
  if (!folder) return;
  // Only one level is emptied: a subfolder makes RemoveFile throw, with the entries before it
  // already gone. Folder refuses a link, so nothing is deleted through one.
  for (const std::string& entry : folder->Names()) folder->RemoveFile(entry);
  if (files_->UnlinkAt(fd_, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    ThrowFileError(errno, FileOp::kRemove, PathOf(name));
  }
}

bool Directory::MakeFolder(const std::string& name) const {
  if (files_->MakeDirectoryAt(fd_, name, 0700) == 0) return true;
  if (errno == EEXIST) return false;
  ThrowFileError(errno, FileOp::kCreate, PathOf(name));
}

void Directory::Rename(const std::string& from, const std::string& to) const {
  if (files_->RenameAt(fd_, from, fd_, to) != 0)
    ThrowFileError(errno, FileOp::kRename, PathOf(from));
}

}  // namespace kx
