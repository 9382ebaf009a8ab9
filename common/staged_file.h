// The crash-safe way every game file and the control file are rewritten: the new content goes
// to a staging file in the target's directory, is flushed to the disk and is then renamed over
// the target. The target's name therefore always refers to a complete file, old or new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/dos_file.h"

namespace kx {

class StagedFile {
 public:
  // Creates the staging file beside `target` (a host path). A staging file left by a killed
  // run is emptied and reused. The staging file takes the mode of an existing target.
  explicit StagedFile(std::string target);
  // Without a Commit(), removes the staging file and leaves the target as it was.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Buffers the bytes and writes them to the staging file in large pieces.
  void Write(const void* buffer, size_t size);

  // Writes the buffered bytes and flushes the staging file to the disk; the target is not
  // touched yet. Lets a caller prepare two files before it renames either.
  void Sync();

  // Flushes and closes the staging file, renames it over the target and flushes the
  // directory. On failure the staging file is removed and the target is unchanged.
  void Commit();

  const std::string& target() const { return target_; }
  const std::string& staging_path() const { return staging_path_; }

  // The staging name used for `target`.
  static std::string StagingPathFor(const std::string& target);

 private:
  std::string target_;
  std::string staging_path_;
  void Flush();

  DosFile file_;
  std::vector<uint8_t> buffer_;
  bool committed_ = false;
};

}  // namespace kx
