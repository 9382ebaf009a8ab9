// The sector file replacement: how the worm hole and the black hole rewrite the game's sector
// file record by record. The temporary sector file "SECTTEMP.D8A" is made to hold the sector
// file as it is, its records are read one at a time and written, changed or not, to a staging
// file, and only a complete, flushed staging file is renamed over the sector file. Whatever
// fails, the sector file's name refers to a whole file, old or new.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/dos_file.h"
#include "files/file_identity.h"
#include "files/file_system.h"
#include "files/game_paths.h"
#include "files/staged_file.h"
#include "format/control_record.h"
#include "format/sector_record.h"

namespace kx {

class SectorFileReplacement {
 public:
  // Open phase. Copies the sector file, every byte of it, to a flushed temporary sector file
  // (which replaces any earlier one), opens that for reading and opens a staging file for the
  // new sector file. Throws DosError on failure; the sector file is then unchanged and the
  // temporary sector file is either the earlier one or the complete copy.
  // The temporary sector file is a scratch file, not flushed: the run reads it back itself.
  SectorFileReplacement(FileSystem& files, std::string sector_path, std::string temporary_path);
  SectorFileReplacement(FileSystem& files, const ControlRecord& control)
      : SectorFileReplacement(files, SectorFilePath(files, control),
                              TemporarySectorFilePath(files, control)) {}
  // Without a Close(), removes the staging file: the sector file keeps its previous content.
  ~SectorFileReplacement() = default;
  SectorFileReplacement(const SectorFileReplacement&) = delete;
  SectorFileReplacement& operator=(const SectorFileReplacement&) = delete;

  // Whether every byte of the temporary sector file has been read.
  bool AtEnd() const { return position_ >= size_; }
  // Reads the next record. Reading past the end, or a trailing part of a record, is a disk
  // read error.
  SectorRecord Read();
  // Appends a record to the new sector file.
  void Write(const SectorRecord& record) { new_file_.Write(record.data(), record.size()); }

  // Close phase: flushes the new records, renames them over the sector file and closes the
  // temporary sector file, which keeps the previous records. A sector file that someone else
  // changed since the open phase read it throws Refusal and stays as it is.
  void Close();

 private:
  std::string sector_path_;
  std::string temporary_path_;
  FileAsRead read_;  // the sector file as the open phase copied it
  DosFile temporary_;
  int64_t size_;
  int64_t position_ = 0;
  std::vector<uint8_t> buffer_;  // records read ahead from the temporary sector file
  size_t next_ = 0;
  size_t buffered_ = 0;
  StagedFile new_file_;
};

}  // namespace kx
