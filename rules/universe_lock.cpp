#include "rules/universe_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

#include "files/directory.h"
#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/trust.h"
#include "rules/night_journal.h"

namespace kx {
namespace {

// Reads up to `size` bytes of the file open at `fd` from its start.
std::string ReadStart(FileSystem& files, int fd, size_t size) {
  if (files.Seek(fd, 0) != 0) return {};
  std::string text;
  char buffer[4096];
  while (text.size() < size) {
    const size_t want = std::min(sizeof buffer, size - text.size());
    const ssize_t n = RetryInterrupted([&] { return files.Read(fd, buffer, want); });
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// The process that holds the exclusive lock on the file open at `fd`, as the kernel's table of
// locks (/proc/locks) names it, when that process runs as kxkorvex. A lock that a process passed
// on to a child may name a process that has ended or is another program: then it is not known.
std::optional<long> RunningHolder(FileSystem& files, int fd) {
  struct stat st;
  if (files.StatOpen(fd, st) != 0) return std::nullopt;
  const int table = files.Open("/proc/locks", O_RDONLY | O_CLOEXEC, 0);
  if (table < 0) return std::nullopt;
  const std::string text = ReadStart(files, table, 1u << 20);
  files.Close(table);
  // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10953608 0 EOF"; a waiter's line has "->" after the
  // number.
  std::optional<long> pid;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, file;
    long process = 0;
    if (!(fields >> number >> kind >> advisory >> access >> process >> file)) continue;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    if (kind != "FLOCK" || access != "WRITE" ||
        std::sscanf(file.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) != 3) {
      continue;
    }
    if (major_number == major(st.st_dev) && minor_number == minor(st.st_dev) &&
        inode == static_cast<unsigned long long>(st.st_ino)) {
      pid = process;
      break;
    }
  }
  if (!pid || *pid <= 0 || *pid == ::getpid()) return std::nullopt;
  const int comm = files.Open("/proc/" + std::to_string(*pid) + "/comm", O_RDONLY | O_CLOEXEC, 0);
  if (comm < 0) return std::nullopt;
  const std::string name = ReadStart(files, comm, 32);
  files.Close(comm);
  if (name != "kxkorvex\n") return std::nullopt;
  return pid;
}

[[noreturn]] void RefuseLockFile(const std::string& path, const char* why) {
  throw Refusal(PrintableName(path) + why +
                ", so kxkorvex cannot lock the universe with it. Nothing was changed. Move it "
                "away; kxkorvex makes its own.");
}

// Closes `fd` and throws the DosError of `op` on `path`, with the errno it had.
[[noreturn]] void CloseAndThrow(FileSystem& files, int fd, FileOp op, const std::string& path) {
  const int error = errno;
  files.Close(fd);
  ThrowFileError(error, op, path);
}

// Opens (making it when missing) the exclusive holder's lock file in the backup folder.
// -1 with errno ENOENT when the folder or the file is not there and `make` is false.
int OpenForExclusive(FileSystem& files, const std::string& backup_folder, const std::string& path,
                     bool make) {
  std::optional<Directory> folder = OpenBackupFolder(files, backup_folder, make);
  if (!folder && !make) {
    errno = ENOENT;
    return -1;
  }
  if (!folder) ThrowFileError(ENOENT, FileOp::kOpen, backup_folder);
  // No link is followed, and a FIFO does not hold the open up. The file is made only when it is
  // missing, so that a run on a tree that has one changes nothing on the disk by locking.
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const auto open = [&](int flags) {
    return RetryInterrupted([&] { return files.OpenAt(folder->fd(), kLockFileName, flags, 0600); });
  };
  int fd = open(kFlags);
  if (fd < 0 && errno == ENOENT && !make) return -1;
  if (fd < 0 && errno == ENOENT) {
    fd = open(kFlags | O_CREAT | O_EXCL);
    if (fd < 0 && errno == EEXIST) fd = open(kFlags);  // made meanwhile by another run
  }
  if (fd < 0) {
    if (errno == ELOOP) RefuseLockFile(path, " is a symbolic link");
    if (errno == EISDIR || errno == ENXIO) RefuseLockFile(path, " is not a plain file");
    ThrowFileError(errno, FileOp::kOpen, path);
  }
  struct stat st;
  if (files.StatOpen(fd, st) != 0) CloseAndThrow(files, fd, FileOp::kStat, path);
  const char* refusal = nullptr;
  if (!S_ISREG(st.st_mode)) {
    refusal = " is not a plain file";
  } else if (!OwnedBy(st, ::geteuid())) {
    refusal = " belongs to another user";
  } else if (st.st_nlink != 1) {
    // A second name of a game file, say, which the lock would tie to this one.
    refusal = " has other names (hard links)";
  }
  if (refusal != nullptr) {
    files.Close(fd);
    RefuseLockFile(path, refusal);
  }
  // Only the owner may open it, and so only the owner may hold it. Where the file system keeps
  // no modes (FAT, exFAT), the mount's options decide that instead.
  if ((st.st_mode & 07777) != 0600 && files.SetMode(fd, 0600) != 0 && !ModesNotKept(errno)) {
    CloseAndThrow(files, fd, FileOp::kOpen, path);
  }
  return fd;
}

}  // namespace

LockAttempt UniverseLock::TryAcquire(FileSystem& files, const std::string& backup_folder,
                                     Mode mode) {
  LockAttempt attempt;
  const std::string path = backup_folder + "/" + kLockFileName;
  attempt.path = AbsoluteName(files, path, true);
  const bool exclusive = mode != Mode::kShared;
  // A name with a NUL byte in it (a damaged control file) names no file: the system would take
  // the part before it for the whole.
  if (path.find('\0') != std::string::npos) {
    if (exclusive) ThrowFileError(ENOENT, FileOp::kOpen, backup_folder);
    attempt.unavailable = ENOENT;
    return attempt;
  }
  int fd = -1;
  if (exclusive) {
    fd = OpenForExclusive(files, backup_folder, path, mode == Mode::kExclusive);
    if (fd < 0) {
      attempt.unavailable = ENOENT;
      return attempt;
    }
  } else {
    fd = RetryInterrupted(
        [&] { return files.Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0); });
    struct stat st;
    if (fd >= 0 && (files.StatOpen(fd, st) != 0 || !S_ISREG(st.st_mode))) {
      files.Close(fd);
      fd = -1;
      errno = EINVAL;
    }
    if (fd < 0) {
      attempt.unavailable = errno;
      return attempt;
    }
  }
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  // A holder that lets go after the attempt, before the kernel's table of locks is read, is in
  // that table no more: the lock is tried once again then, and taken if it is free.
  for (int tries = 0; tries < 2 && !attempt.holder && !attempt.readers; ++tries) {
    if (RetryInterrupted([&] { return files.Lock(fd, operation); }) == 0) {
      attempt.lock = UniverseLock(files, fd);
      return attempt;
    }
    const int error = errno;
    if (error != EWOULDBLOCK) CloseAndThrow(files, fd, FileOp::kOpen, path);
    // A run finds out whether only readers hold it: then the shared lock is free to take.
    if (exclusive && RetryInterrupted([&] { return files.Lock(fd, LOCK_SH | LOCK_NB); }) == 0) {
      attempt.readers = true;
    } else {
      attempt.holder = RunningHolder(files, fd);
    }
  }
  attempt.held = true;
  files.Close(fd);
  return attempt;
}

UniverseLock::UniverseLock(UniverseLock&& other) noexcept
    : files_(other.files_), fd_(std::exchange(other.fd_, -1)) {}

UniverseLock& UniverseLock::operator=(UniverseLock&& other) noexcept {
  if (this != &other) {
    Release();
    files_ = other.files_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniverseLock::~UniverseLock() { Release(); }

void UniverseLock::Release() {
  if (fd_ < 0) return;
  files_->Close(fd_);
  fd_ = -1;
}

std::vector<std::string> LockHeldLines(const LockAttempt& attempt) {
  const std::string path = PrintableName(attempt.path);
  if (attempt.holder) {
    return {"Another kxkorvex run is at work on the universe: process " +
                std::to_string(*attempt.holder) + " holds its lock " + path + ".",
            "Nothing was changed. Run kxkorvex again when that run has finished."};
  }
  if (attempt.readers) {
    return {
        "A kxcheck or a dry run is reading the universe: it holds the lock " + path + " shared.",
        "Nothing was changed. Run kxkorvex again when it has finished; fuser -v " + path +
            " shows who has the file open."};
  }
  return {"Something holds the universe lock " + path + "; no kxkorvex run is known to hold it.",
          "Nothing was changed. Run kxkorvex again when it has let go; fuser -v " + path +
              " shows who has the file open."};
}

std::string LockNotTakenText(const LockAttempt& attempt) {
  if (attempt.unavailable == 0 || attempt.unavailable == ENOENT) return {};
  std::string text = "cannot take the universe lock ";
  text.append(PrintableName(attempt.path)).append(" (").append(std::strerror(attempt.unavailable));
  return text.append(")");
}

std::string LockHolderText(const LockAttempt& attempt) {
  if (attempt.holder) return "kxkorvex process " + std::to_string(*attempt.holder);
  return "another program";
}

}  // namespace kx
