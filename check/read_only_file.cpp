#include "check/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/dos_error.h"

namespace kx {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

[[noreturn]] void RefuseKind(const std::string& path, const char* kind) {
  throw RefusedFile(PrintableName(path) + " is " + kind +
                    ", not a regular file: point the control file at the game's own file");
}

// Closes the descriptor when the read is done or fails.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FileContent ReadRegularFile(const std::string& path, size_t limit) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. O_NOCTTY: a
  // terminal device at the name must not become the controlling terminal.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowFileError(errno, FileOp::kOpen, path);
  const Descriptor file(fd);
  struct stat status;
  if (::fstat(fd, &status) != 0) ThrowFileError(errno, FileOp::kStat, path);
  if (!S_ISREG(status.st_mode)) RefuseKind(path, KindOf(status.st_mode));

  FileContent content;
  content.size = status.st_size;
  const auto size = static_cast<uint64_t>(status.st_size);
  content.bytes.resize(static_cast<size_t>(std::min<uint64_t>(size, limit)));
  size_t done = 0;
  while (done < content.bytes.size()) {
    const ssize_t n = ::read(fd, content.bytes.data() + done, content.bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError(errno, FileOp::kRead, path);
    }
    if (n == 0) break;  // the file shrank while it was read
    done += static_cast<size_t>(n);
  }
  content.bytes.resize(done);
  return content;
}

std::string KindOfSpecialFile(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return "";
  return KindOf(status.st_mode);
}

}  // namespace kx
