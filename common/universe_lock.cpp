#include "common/universe_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/dos_error.h"
#include "common/file_system.h"

namespace kx {

std::optional<UniverseLock> UniverseLock::TryAcquire(FileSystem& files,
                                                     const std::string& directory, Mode mode) {
  // O_RDONLY on a directory needs only search and read rights, so a reader that may not write
  // the tree can still take the shared lock.
  const int fd = RetryInterrupted(
      [&] { return files.Open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (fd < 0) ThrowFileError(errno, FileOp::kOpen, directory);
  const int operation = (mode == Mode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (RetryInterrupted([&] { return files.Lock(fd, operation); }) == 0)
    return UniverseLock(files, fd);
  const int error = errno;
  files.Close(fd);
  if (error == EWOULDBLOCK) return std::nullopt;
  ThrowFileError(error, FileOp::kOpen, directory);
}

UniverseLock::UniverseLock(UniverseLock&& other) noexcept
    : files_(other.files_), fd_(std::exchange(other.fd_, -1)) {}

UniverseLock& UniverseLock::operator=(UniverseLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) files_->Close(fd_);
    files_ = other.files_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniverseLock::~UniverseLock() {
  if (fd_ >= 0) files_->Close(fd_);
}

}  // namespace kx
