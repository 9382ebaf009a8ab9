// What tells one file on the disk from another, and from itself after a change: the device and
// inode it lives at, its size and the times of its last change. A run notes the identity of each
// game file it reads and checks it again before it replaces the file, so that a change someone
// else made meanwhile is never replaced unseen.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "files/dos_file.h"

namespace kx {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;  // last change of the content
  int64_t changed_ns = 0;   // last change of the content or of the inode (mode, links)

  // The identity of an open file. Throws DosError when the file cannot be examined.
  static FileIdentity Of(const DosFile& file);
  // The identity that `st` describes.
  static FileIdentity Of(const struct stat& st);
  // The identity of the file `path` leads to (links followed), or nothing when there is none.
  static std::optional<FileIdentity> OfPath(FileSystem& files, const std::string& path);

  // The same inode on the same device: one file, whatever has been done to it.
  bool SameFileAs(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace kx
