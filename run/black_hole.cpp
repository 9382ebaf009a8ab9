#include "run/black_hole.h"

#include <memory>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/staged_file.h"
#include "run/sector_file.h"

namespace kx {
namespace {

constexpr int kFirstBlackHole = 11;
constexpr uint16_t kBlackHoleChoices = 4990;  // sectors 11 to 5000

std::string BlackHoleFilePath(const ControlRecord& control) {
  return ResolveDosName(control.BbsPath + control.BlackHoleFileName);
}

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

// Stages the new entry as the next data file, flushed to the disk but not yet in place.
std::unique_ptr<StagedFile> StageBlackHoleFile(const std::string& path,
                                               const BlackHoleEntry& entry) {
  std::array<uint8_t, kBlackHoleFileSize> image{};
  Put16(image.data(), entry.sector);
  for (int slot = 1; slot <= kWarpSlots; ++slot) {
    Put16(image.data() + 2 * slot, entry.saved_slots[slot - 1]);
  }
  auto file = std::make_unique<StagedFile>(path);
  file->Write(image.data(), image.size());
  file->Sync();
  return file;
}

void LogBlackHole(RunContext& run, const BlackHoleEntry& entry) {
  run.sysop_log->WriteLine("BlackHole Is At : " + std::to_string(entry.sector));
  for (const int16_t warp : entry.saved_slots) {
    run.sysop_log->WriteLine("BlackHole Warp To : " + std::to_string(warp));
  }
}

}  // namespace

BlackHoleEntry ReadBlackHoleEntry(const std::string& path) {
  BlackHoleEntry entry;
  std::array<uint8_t, kBlackHoleFileSize> image{};
  size_t length = 0;
  std::optional<DosFile> file;
  try {
    file.emplace(DosFile::OpenReadWrite(path));
  } catch (const DosError& error) {
    // No data file is the first run. One that is there but cannot be opened is reported: going
    // on would leave its black hole in place for good, its saved warps lost with the file.
    if (error.code() == kFileNotFound) return entry;
    throw;
  }
  length = file->Read(image.data(), image.size());
  file->Close();
  const size_t values = length / 2;
  if (values >= 1) entry.sector = Get16(image.data());
  for (size_t slot = 1; slot < values; ++slot) {
    entry.saved_slots[slot - 1] = Get16(image.data() + 2 * slot);
  }
  return entry;
}

void RunBlackHole(RunContext& run) {
  const std::string data_path = BlackHoleFilePath(run.control);
  const std::string sector_path = SectorFilePath(run.control);
  // Replacing the data file would replace the sector file itself with 14 bytes.
  if (SameFile(data_path, sector_path)) throw DosError(kAccessDenied, FileOp::kCreate, data_path);

  const BlackHoleEntry old_entry = ReadBlackHoleEntry(data_path);
  // Saved slots stay 0 when the drawn sector has no record to supply them.
  BlackHoleEntry new_entry;
  new_entry.saved_slots.fill(0);
  new_entry.sector = static_cast<int16_t>(run.random.Draw(kBlackHoleChoices) + kFirstBlackHole);

  SectorFileReplacement sectors(sector_path, TemporarySectorFilePath(run.control));
  run.screen.WriteLine("------[BLACK HOLE]------");
  for (int k = 1; !sectors.AtEnd(); ++k) {
    SectorRecord record = sectors.Read();
    if (k == old_entry.sector) EraseOldBlackHole(run, old_entry, record);
    if (k == new_entry.sector) BuildNewBlackHole(run, new_entry, record);
    sectors.Write(record);
    run.Reseed();
  }
  run.screen.WriteLine("Done!");
  // The sector file and the data file belong together: the new data file is complete on the
  // disk before the sector file is renamed into place, and renamed right after it, so that a
  // stop between the two is as unlikely as it can be without a journal.
  const std::unique_ptr<StagedFile> data_file = StageBlackHoleFile(data_path, new_entry);
  sectors.Close();
  LogBlackHole(run, new_entry);
  data_file->Commit();
}

}  // namespace kx
