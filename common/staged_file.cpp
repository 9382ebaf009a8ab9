/*
 * Moves content from a memory buffer through a staging file to the target's name: Commit syncs,
 * closes and renames in that order, and an object destroyed uncommitted unlinks its staging file.
 */
#include "common/staged_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace kx {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

std::string StagedFile::StagingPathFor(const std::string& target) { return target + ".kxnew"; }

StagedFile::StagedFile(std::string target)
    : target_(std::move(target)),
      staging_path_(StagingPathFor(target_)),
      file_(DosFile::Create(staging_path_)) {
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0) {
    // Best effort: a file the game owns keeps its permissions and, for root, its owner.
    (void)!::fchmod(file_.fd(), st.st_mode & 07777);
    if (::geteuid() == 0) (void)!::fchown(file_.fd(), st.st_uid, st.st_gid);
  }
}

StagedFile::~StagedFile() {
  if (!committed_) ::unlink(staging_path_.c_str());
}

void StagedFile::Write(const void* buffer, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // Pending bytes go out first to keep the order: with 60 KiB waiting, a 10 KiB piece flushes
  // those 60 and is then buffered alone.
  if (buffer_.size() + size > kBufferSize) Flush();
  if (size >= kBufferSize) {
    file_.Write(bytes, size);
  } else {
    buffer_.insert(buffer_.end(), bytes, bytes + size);
  }
}

void StagedFile::Flush() {
  if (buffer_.empty()) return;
  file_.Write(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void StagedFile::Sync() {
  Flush();
  file_.Sync();
}

void StagedFile::Commit() {
  Sync();
  file_.Close();
  RenameFile(staging_path_, target_);
  // Set only after the rename, so that when an earlier step throws the destructor still removes
  // the staging file.
  committed_ = true;
  SyncDirectoryOf(target_);
}

}  // namespace kx
