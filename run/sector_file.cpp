#include "run/sector_file.h"

#include <cstring>
#include <utility>
#include <vector>

#include "common/dos_error.h"
#include "common/dos_path.h"

namespace kx {
namespace {

// Records read from the disk at once: the file is streamed through a buffer of this size,
// never held whole.
constexpr size_t kReadAhead = 720;

// Makes `copy` a flushed, byte-for-byte copy of `source`, streamed a buffer at a time. The copy is
// itself staged, so `copy` never names a partial file: it is the earlier file until the rename, and
// the complete copy after it.
void CopySectorFile(const std::string& source, const std::string& copy) {
  DosFile from = DosFile::OpenReadWrite(source);
  StagedFile to(copy);
  std::vector<uint8_t> piece(kReadAhead * kSectorRecordSize);
  for (size_t length; (length = from.Read(piece.data(), piece.size())) > 0;) {
    to.Write(piece.data(), length);
  }
  from.Close();
  to.Commit();
}

DosFile OpenTemporaryCopy(const std::string& sector_path, const std::string& temporary_path) {
  CopySectorFile(sector_path, temporary_path);
  return DosFile::OpenReadWrite(temporary_path);
}

}  // namespace

std::string SectorFilePath(const ControlRecord& control) {
  return ResolveDosName(control.BbsPath + control.SectorFileName);
}

std::string TemporarySectorFilePath(const ControlRecord& control) {
  return ResolveDosName(control.BbsPath + kTemporarySectorFileName);
}

SectorFileReplacement::SectorFileReplacement(std::string sector_path, std::string temporary_path)
    : sector_path_(std::move(sector_path)),
      temporary_path_(std::move(temporary_path)),
      temporary_(OpenTemporaryCopy(sector_path_, temporary_path_)),
      size_(temporary_.Size()),
      new_file_(sector_path_) {}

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
