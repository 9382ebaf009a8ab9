#include "run/black_hole.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/file_system.h"
#include "files/game_paths.h"
#include "files/staged_file.h"
#include "format/bytes.h"
#include "run/night_transaction.h"
#include "run/sector_file.h"

namespace kx {
namespace {

void EraseOldBlackHole(RunContext& run, const BlackHoleEntry& old_entry, SectorRecord& record) {
  run.screen.WriteLine(" >Erasing Old BlackHole @" + std::to_string(old_entry.sector));
  for (int slot = 1; slot <= kWarpSlots; ++slot) {
    SetHoleSlot(record, slot, old_entry.saved_slots[slot - 1]);
  }
}

// Saves the record's slots into `new_entry` and points slot 1 and every filled slot at the
// sector itself, so that every black hole has at least one warp, to itself.
void BuildNewBlackHole(RunContext& run, BlackHoleEntry& new_entry, SectorRecord& record) {
  run.screen.WriteLine(" >Building New BlackHole @" + std::to_string(new_entry.sector));
  for (int slot = 1; slot <= kWarpSlots; ++slot) {
    const int16_t warp = HoleSlot(record, slot);
    new_entry.saved_slots[slot - 1] = warp;
    if (slot == 1 || warp != 0) SetHoleSlot(record, slot, new_entry.sector);
  }
}

// Replaces the data file by `entry`. A data file made anew is open to no more users than the
// sector file whose warps it keeps.
void WriteBlackHoleFile(RunContext& run, const BlackHoleEntry& entry,
                        const std::optional<FileAsRead>& read) {
  const std::string path = BlackHoleFilePath(run.files, run.control);
  StagedFile file(run.files, path);
  if (!FileExists(run.files, path)) file.TakeModeFrom(SectorFilePath(run.files, run.control));
  // Another program's change to the data file meanwhile is not replaced.
  file.ExpectTarget(read);
  const BlackHoleImage image = EncodeBlackHoleEntry(entry);
  file.Write(image.data(), image.size());
  file.Commit();
}

void LogBlackHole(RunContext& run, const BlackHoleEntry& entry) {
  run.sysop_log->WriteLine("BlackHole Is At : " + std::to_string(entry.sector));
  for (const int16_t warp : entry.saved_slots) {
    run.sysop_log->WriteLine("BlackHole Warp To : " + std::to_string(warp));
  }
}

}  // namespace

BlackHoleEntry ReadBlackHoleEntry(FileSystem& files, const std::string& path) {
  std::optional<FileAsRead> read;
  return ReadBlackHoleEntry(files, path, read);
}

BlackHoleEntry ReadBlackHoleEntry(FileSystem& files, const std::string& path,
                                  std::optional<FileAsRead>& read) {
  read.reset();
  std::array<uint8_t, kBlackHoleFileSize> image{};
  std::optional<DosFile> file;
  try {
    file.emplace(DosFile::OpenReadWrite(files, path));
  } catch (const DosError& error) {
    // No data file is the first run. One that is there but cannot be opened is reported: going
    // on would leave its black hole in place for good, its saved warps lost with the file.
    if (error.code() == kFileNotFound) return BlackHoleEntry{};
    throw;
  }
  const FileIdentity identity = FileIdentity::Of(*file);
  std::vector<uint8_t> content;
  uint8_t piece[4096];
  while (const size_t n = file->Read(piece, sizeof piece))
    content.insert(content.end(), piece, piece + n);
  file->Close();
  read = FileAsRead{identity, FingerprintOf(content)};
  const size_t length = std::min(content.size(), image.size());
  std::copy_n(content.begin(), length, image.begin());
  return DecodeBlackHoleEntry(std::span<const uint8_t>(image.data(), length));
}

void RunBlackHole(RunContext& run) {
  const std::string data_path = BlackHoleFilePath(run.files, run.control);
  const std::string sector_path = SectorFilePath(run.files, run.control);
  // Replacing the data file would replace the sector file itself with 14 bytes.
  if (SameFile(run.files, data_path, sector_path))
    throw DosError(kAccessDenied, FileOp::kCreate, data_path);

  std::optional<FileAsRead> data_read;
  const BlackHoleEntry old_entry = ReadBlackHoleEntry(run.files, data_path, data_read);
  // Saved slots stay 0 when the drawn sector has no record to supply them.
  BlackHoleEntry new_entry;
  new_entry.saved_slots.fill(0);
  new_entry.sector = static_cast<int16_t>(run.random.Draw(kBlackHoleChoices) + kFirstBlackHole);

  SectorFileReplacement sectors(run.files, sector_path,
                                TemporarySectorFilePath(run.files, run.control));
  run.screen.WriteLine("------[BLACK HOLE]------");
  for (int k = 1; !sectors.AtEnd(); ++k) {
    SectorRecord record = sectors.Read();
    if (k == old_entry.sector) EraseOldBlackHole(run, old_entry, record);
    if (k == new_entry.sector) BuildNewBlackHole(run, new_entry, record);
    sectors.Write(record);
    run.Reseed();
  }
  run.screen.WriteLine("Done!");
  if (!StillAsRead(run.files, data_path, data_read)) {
    throw Refusal(PrintableName(data_path) +
                  " was changed by another program while kxkorvex ran; nothing was changed. Run "
                  "kxkorvex again when no other program writes it.");
  }
  sectors.Close();
  LogBlackHole(run, new_entry);
  WriteBlackHoleFile(run, new_entry, data_read);
}

}  // namespace kx
