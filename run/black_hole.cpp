#include "run/black_hole.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/bytes.h"
#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/file_system.h"
#include "common/game_paths.h"
#include "common/staged_file.h"
#include "run/sector_file.h"

namespace kx {
namespace {

constexpr int kFirstBlackHole = 11;
constexpr uint16_t kBlackHoleChoices = 4990;  // sectors 11 to 5000

// The pending record: the new entry and the sector file it belongs with, kept from before the
// sector file is renamed until the data file names the new black hole. 8 bytes of mark, the
// 14 bytes of the entry as the data file holds it, then the device and inode of the new sector
// file, 64 bits each, little-endian.
constexpr char kPendingMark[8] = {'K', 'X', 'P', 'E', 'N', 'D', '1', '\0'};
constexpr size_t kPendingSize = sizeof kPendingMark + kBlackHoleFileSize + 16;

void Put64(uint8_t* p, uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Get64(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return value;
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

// Replaces the data file by `entry`. A data file made anew is open to no more users than the
// sector file whose warps it keeps.
void WriteBlackHoleFile(const ControlRecord& control, const BlackHoleEntry& entry) {
  const std::string path = BlackHoleFilePath(control);
  StagedFile file(path);
  if (!FileExists(path)) file.TakeModeFrom(SectorFilePath(control));
  const BlackHoleImage image = EncodeBlackHoleEntry(entry);
  file.Write(image.data(), image.size());
  file.Commit();
}

// Puts the pending record on the disk: `entry` belongs with the sector file `sectors`.
void WritePendingRecord(const ControlRecord& control, const BlackHoleEntry& entry,
                        const FileIdentity& sectors) {
  std::array<uint8_t, kPendingSize> record{};
  std::copy(std::begin(kPendingMark), std::end(kPendingMark), record.begin());
  const BlackHoleImage image = EncodeBlackHoleEntry(entry);
  std::copy(image.begin(), image.end(), record.begin() + sizeof kPendingMark);
  uint8_t* identity = record.data() + sizeof kPendingMark + kBlackHoleFileSize;
  Put64(identity, static_cast<uint64_t>(sectors.device));
  Put64(identity + 8, static_cast<uint64_t>(sectors.inode));
  StagedFile file(PendingBlackHolePath(control), LinkRule::kReplaceLink);
  file.TakeModeFrom(SectorFilePath(control));
  file.Write(record.data(), record.size());
  file.Commit();
}

void RemovePendingRecord(const ControlRecord& control) {
  const std::string path = PendingBlackHolePath(control);
  RemoveFile(path);
  SyncDirectoryOf(path);
}

// Whether record `sector` of the sector file is the black hole `entry` built, or is not there:
// slot 1 and every filled slot lead to the sector itself.
bool HoldsBlackHole(const std::string& sector_path, const BlackHoleEntry& entry) {
  if (entry.sector < 1) return true;
  DosFile file = DosFile::OpenRead(sector_path);
  file.Seek(static_cast<int64_t>(entry.sector - 1) * kSectorRecordSize);
  SectorRecord record;
  if (file.Read(record.data(), record.size()) < record.size()) return true;
  for (int slot = 1; slot <= kWarpSlots; ++slot) {
    const int16_t warp = HoleSlot(record, slot);
    if (warp != entry.sector && (slot == 1 || warp != 0)) return false;
  }
  return true;
}

void LogBlackHole(RunContext& run, const BlackHoleEntry& entry) {
  run.sysop_log->WriteLine("BlackHole Is At : " + std::to_string(entry.sector));
  for (const int16_t warp : entry.saved_slots) {
    run.sysop_log->WriteLine("BlackHole Warp To : " + std::to_string(warp));
  }
}

}  // namespace

std::string PendingBlackHolePath(const ControlRecord& control) {
  return BlackHoleFilePath(control) + kPendingBlackHoleSuffix;
}

BlackHoleEntry ReadBlackHoleEntry(const std::string& path) {
  std::optional<FileIdentity> identity;
  return ReadBlackHoleEntry(path, identity);
}

BlackHoleEntry ReadBlackHoleEntry(const std::string& path, std::optional<FileIdentity>& identity) {
  identity.reset();
  std::array<uint8_t, kBlackHoleFileSize> image{};
  std::optional<DosFile> file;
  try {
    file.emplace(DosFile::OpenReadWrite(path));
  } catch (const DosError& error) {
    // No data file is the first run. One that is there but cannot be opened is reported: going
    // on would leave its black hole in place for good, its saved warps lost with the file.
    if (error.code() == kFileNotFound) return BlackHoleEntry{};
    throw;
  }
  identity = FileIdentity::Of(*file);
  const size_t length = file->Read(image.data(), image.size());
  file->Close();
  return DecodeBlackHoleEntry(std::span<const uint8_t>(image.data(), length));
}

void CompletePendingBlackHole(const ControlRecord& control) {
  const std::string path = PendingBlackHolePath(control);
  struct stat st;
  if (Files().StatLink(path, st) != 0) return;
  std::array<uint8_t, kPendingSize + 1> record{};
  size_t length = 0;
  if (S_ISREG(st.st_mode)) {
    DosFile file = DosFile::OpenRead(path);
    length = file.Read(record.data(), record.size());
    file.Close();
  }
  if (length != kPendingSize ||
      !std::equal(std::begin(kPendingMark), std::end(kPendingMark), record.begin())) {
    throw Refusal(PrintableName(path) +
                  " is not a record that kxkorvex left. Remove it, then run kxkorvex again.");
  }
  const uint8_t* image = record.data() + sizeof kPendingMark;
  const BlackHoleEntry entry = DecodeBlackHoleEntry(std::span(image, kBlackHoleFileSize));
  const uint8_t* identity = image + kBlackHoleFileSize;
  const std::string sector_path = SectorFilePath(control);
  const std::optional<FileIdentity> sectors = FileIdentity::OfPath(sector_path);
  // The sector file is still the one the killed run renamed into place: its black hole is built,
  // and the data file must name it. Otherwise the run stopped before that rename, and the data
  // file still names the black hole that the sector file holds.
  if (sectors && static_cast<uint64_t>(sectors->device) == Get64(identity) &&
      static_cast<uint64_t>(sectors->inode) == Get64(identity + 8) &&
      HoldsBlackHole(sector_path, entry)) {
    WriteBlackHoleFile(control, entry);
  }
  RemovePendingRecord(control);
}

void RunBlackHole(RunContext& run) {
  const std::string data_path = BlackHoleFilePath(run.control);
  const std::string sector_path = SectorFilePath(run.control);
  // Replacing the data file would replace the sector file itself with 14 bytes.
  if (SameFile(data_path, sector_path)) throw DosError(kAccessDenied, FileOp::kCreate, data_path);

  std::optional<FileIdentity> data_identity;
  const BlackHoleEntry old_entry = ReadBlackHoleEntry(data_path, data_identity);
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
  const FileIdentity new_sectors = sectors.Flush();
  if (FileIdentity::OfPath(data_path) != data_identity) {
    throw Refusal(PrintableName(data_path) +
                  " was changed by another program while kxkorvex ran; nothing was changed. Run "
                  "kxkorvex again when no other program writes it.");
  }
  // The sector file and the data file belong together. The pending record names the new entry
  // and the new sector file before that is renamed into place, and goes only when the data file
  // names the new black hole too; a run stopped in between is completed by the next one
  // (CompletePendingBlackHole).
  WritePendingRecord(run.control, new_entry, new_sectors);
  try {
    sectors.Close();
    LogBlackHole(run, new_entry);
    WriteBlackHoleFile(run.control, new_entry);
  } catch (...) {
    // Before the sector file was renamed the record means nothing; after it, it is what the
    // next run needs to name the new black hole.
    const std::optional<FileIdentity> now = FileIdentity::OfPath(sector_path);
    if (!now || !now->SameFileAs(new_sectors)) {
      Files().Unlink(PendingBlackHolePath(run.control));
    }
    throw;
  }
  RemovePendingRecord(run.control);
}

}  // namespace kx
