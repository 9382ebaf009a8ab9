// The lock that keeps two maintenance runs off one universe at a time. It is a kernel lock
// (flock) on the directory that holds the sector file, so the tree gains no file, and it dies
// with the process that holds it: a killed run never leaves a stale lock.
#pragma once

#include <optional>
#include <string>

#include "common/file_system.h"

namespace kx {

class UniverseLock {
 public:
  enum class Mode {
    kExclusive,  // a run that changes the universe
    kShared,     // a reader (kxcheck) that only needs the universe to hold still
  };

  // Tries to take the lock on `directory` (a host path: DirectoryOf the sector file) without
  // waiting. Returns nothing when another process holds it in a conflicting mode. A directory
  // that cannot be opened throws the DosError of its open.
  static std::optional<UniverseLock> TryAcquire(FileSystem& files, const std::string& directory,
                                                Mode mode);

  UniverseLock(UniverseLock&& other) noexcept;
  UniverseLock& operator=(UniverseLock&& other) noexcept;
  UniverseLock(const UniverseLock&) = delete;
  UniverseLock& operator=(const UniverseLock&) = delete;
  // Releases the lock.
  ~UniverseLock();

 private:
  UniverseLock(FileSystem& files, int fd) : files_(&files), fd_(fd) {}

  FileSystem* files_;
  int fd_;
};

}  // namespace kx
