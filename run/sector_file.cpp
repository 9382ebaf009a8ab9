#include "run/sector_file.h"

#include <cstring>
#include <utility>
#include <vector>

#include "files/dos_error.h"
#include "files/file_copy.h"

namespace kx {
namespace {

// Records read from the disk at once: the file is streamed through a buffer of this size,
// never held whole.
constexpr size_t kReadAhead = 720;

// Makes `copy` a byte-for-byte copy of `source`, streamed a buffer at a time, and returns the
// source as it was read. The copy is itself staged, so `copy` never names a partial file: it is
// the earlier file until the rename, and the complete copy after it. It is a scratch file that
// this run reads back, so it is not flushed. A link at `copy` is replaced, and the copy is open
// to no more users than the source.
FileAsRead CopySectorFile(FileSystem& files, const std::string& source, const std::string& copy) {
  DosFile from = DosFile::OpenReadWrite(files, source);
  const FileIdentity identity = FileIdentity::Of(from);
  StagedFile to(files, copy, LinkRule::kReplaceLink);
  to.SetDurability(Durability::kScratch);
  to.TakeModeFrom(source);
  to.KeepFingerprint();
  CopyContent(from, to);
  from.Close();
  const Fingerprint content = to.WrittenFingerprint();
  to.Commit();
  return {identity, content};
}

}  // namespace

SectorFileReplacement::SectorFileReplacement(FileSystem& files, std::string sector_path,
                                             std::string temporary_path)
    : sector_path_(std::move(sector_path)),
      temporary_path_(std::move(temporary_path)),
      read_(CopySectorFile(files, sector_path_, temporary_path_)),
      temporary_(DosFile::OpenReadWrite(files, temporary_path_)),
      size_(temporary_.Size()),
      new_file_(files, sector_path_) {
  // The game may write the sector file while the run works on it; such a change is not replaced.
  // A sector file that is the temporary file itself has just been replaced by its copy.
  if (SameFile(files, sector_path_, temporary_path_)) read_.identity = FileIdentity::Of(temporary_);
  new_file_.ExpectTarget(read_);
}

SectorRecord SectorFileReplacement::Read() {
  if (buffered_ - next_ < kSectorRecordSize) {
    const size_t left = buffered_ - next_;
    if (buffer_.empty()) buffer_.resize(kReadAhead * kSectorRecordSize);
    std::memmove(buffer_.data(), buffer_.data() + next_, left);
    buffered_ = left + temporary_.Read(buffer_.data() + left, buffer_.size() - left);
    next_ = 0;
    if (buffered_ < kSectorRecordSize) {
      throw DosError(kDiskReadError, FileOp::kRead, temporary_.path());
    }
  }
  SectorRecord record;
  std::memcpy(record.data(), buffer_.data() + next_, record.size());
  next_ += record.size();
  position_ += static_cast<int64_t>(record.size());
  return record;
}

void SectorFileReplacement::Close() {
  new_file_.Commit();
  temporary_.Close();
}

}  // namespace kx
