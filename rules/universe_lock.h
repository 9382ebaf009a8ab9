// The lock that keeps two maintenance runs off one universe at a time. It is a kernel lock
// (flock) on the file "kxkorvex.lock" in the backup folder KXBACKUP. The file can be opened by
// its owner alone (0600), so a user who may only read the BBS directory cannot take the lock and
// so cannot hold every run up. It dies with the process that holds it, so a killed run never
// leaves a stale lock. The file stays empty: who holds it, the kernel's table of locks says.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"

namespace kx {

constexpr char kLockFileName[] = "kxkorvex.lock";

struct LockAttempt;

class UniverseLock {
 public:
  enum class Mode {
    kExclusive,  // a run or an undo, which changes the universe
    // The same on a lock file that is there already, making nothing: a run's first attempt,
    // before its checks have shown that it works on a game's tree at all.
    kExclusiveIfThere,
    kShared,  // a reader (kxcheck, the dry run) that only needs the universe to hold still
  };

  // Tries to take the lock of the backup folder `backup_folder` (a host path) without waiting.
  // The exclusive lock makes the folder (0700, checked as the night's journal checks it) and
  // the lock file (0600) when missing; a lock file that is a link, no plain file, another
  // user's or one with other names throws Refusal, and a failed file operation throws its
  // DosError. The shared lock makes nothing: when the lock file cannot be opened (no run has
  // made it yet, or the reader may not enter the folder) the attempt says why and holds no lock.
  static LockAttempt TryAcquire(FileSystem& files, const std::string& backup_folder, Mode mode);

  UniverseLock(UniverseLock&& other) noexcept;
  UniverseLock& operator=(UniverseLock&& other) noexcept;
  UniverseLock(const UniverseLock&) = delete;
  UniverseLock& operator=(const UniverseLock&) = delete;
  // Releases the lock.
  ~UniverseLock();

 private:
  UniverseLock(FileSystem& files, int fd) : files_(&files), fd_(fd) {}
  void Release();

  FileSystem* files_;
  int fd_;
};

// What an attempt to take the lock found.
struct LockAttempt {
  std::optional<UniverseLock> lock;  // taken
  std::string path;                  // the lock file's absolute name
  // Not taken because another process holds it. `holder`: the process id of the kxkorvex that
  // holds it alone, or nothing when it is not known. `readers`: it is held shared, by readers
  // only (an exclusive attempt tells).
  bool held = false;
  std::optional<long> holder;
  bool readers = false;
  // A shared attempt that could not open the lock file: its errno (ENOENT when no run has made
  // it yet, EACCES for a user who may not enter the folder); 0 otherwise.
  int unavailable = 0;
};

// The two lines a run or an undo refuses with when the lock is held: who holds it, with the lock
// file's full path, and what to do.
std::vector<std::string> LockHeldLines(const LockAttempt& attempt);

// Who holds the lock, for a reader's message: "kxkorvex process 1234" or "another program".
std::string LockHolderText(const LockAttempt& attempt);

// For a reader that goes on without the lock, why it could not take it: "cannot take the
// universe lock PATH (REASON)". Empty when the lock was taken or is held by another, and when
// there is no lock file yet, as no run has ever been at work on the universe.
std::string LockNotTakenText(const LockAttempt& attempt);

}  // namespace kx
