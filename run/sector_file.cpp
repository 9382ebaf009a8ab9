#include "run/sector_file.h"

#include <utility>

#include "common/dos_error.h"
#include "common/dos_path.h"

namespace kx {
namespace {

// Makes `copy` a flushed, byte-for-byte copy of `source`, streamed one record-sized piece at a
// time. The copy is itself staged, so `copy` never names a partial file: it is the earlier
// file until the rename, and the complete copy after it.
void CopySectorFile(const std::string& source, const std::string& copy) {
  DosFile from = DosFile::OpenReadWrite(source);
  StagedFile to(copy);
  SectorRecord piece;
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
  SectorRecord record;
  temporary_.ReadExact(record.data(), record.size());
  position_ += static_cast<int64_t>(record.size());
  return record;
}

void SectorFileReplacement::Close() {
  new_file_.Commit();
  temporary_.Close();
}

}  // namespace kx
