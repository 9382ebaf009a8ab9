#include "run/earlier_night.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/game_paths.h"
#include "files/staged_file.h"
#include "files/trust.h"
#include "format/black_hole_file.h"
#include "format/sector_record.h"

namespace kx {
namespace {

// Whether `path` still is the very file kept as `stored` in `folder`: the night did not replace
// it, and its kept link shares the game's file.
bool SharesKeptFile(FileSystem& files, const std::string& path, const Directory& folder,
                    const std::string& stored) {
  struct stat game, kept;
  return files.Stat(path, game) == 0 &&
         files.StatAt(folder.fd(), stored, kept, AT_SYMLINK_NOFOLLOW) == 0 &&
         game.st_dev == kept.st_dev && game.st_ino == kept.st_ino;
}

// Whether record `sector` of the sector file is the black hole `entry` builds, or is not there:
// slot 1 and every filled slot lead to the sector itself.
bool HoldsBlackHole(FileSystem& files, const std::string& sector_path,
                    const BlackHoleEntry& entry) {
  DosFile file = DosFile::OpenRead(files, sector_path);
  if (file.Size() < static_cast<int64_t>(entry.sector) * static_cast<int64_t>(kSectorRecordSize)) {
    return true;
  }
  file.Seek(static_cast<int64_t>(entry.sector - 1) * static_cast<int64_t>(kSectorRecordSize));
  SectorRecord record;
  file.ReadExact(record.data(), record.size());
  for (int slot = 1; slot <= kWarpSlots; ++slot) {
    const int16_t warp = HoleSlot(record, slot);
    if (warp != entry.sector && (slot == 1 || warp != 0)) return false;
  }
  return true;
}

void WriteDataFile(FileSystem& files, const std::string& path, const std::string& sector_path,
                   const BlackHoleEntry& entry) {
  StagedFile file(files, path);
  if (!FileExists(files, path)) file.TakeModeFrom(sector_path);
  const BlackHoleImage image = EncodeBlackHoleEntry(entry);
  file.Write(image.data(), image.size());
  file.Commit();
}

}  // namespace

bool EndEarlierNight(FileSystem& files, Night& night, const std::string& end) {
  std::optional<Directory> folder = Directory::Open(files, night.folder);
  if (!folder) ThrowFileError(ENOENT, FileOp::kOpen, night.folder);
  std::vector<std::string> lines;
  for (NightEntry& entry : night.entries) {
    const std::optional<Fingerprint> now = FingerprintOfFile(files, entry.path);
    const bool shared =
        !entry.stored.empty() && SharesKeptFile(files, entry.path, *folder, entry.stored);
    entry.ended = true;
    entry.changed = !shared && now != entry.before;
    entry.after = entry.changed ? now : std::nullopt;
    lines.push_back("after " + entry.role + " " +
                    (entry.changed ? PrintText(entry.after) : std::string("unchanged")));
  }
  night.ended = true;
  night.end = end;
  if (!night.backup || !night.changed_anything()) {
    // Nothing to take back: the folder goes. A removal a power cut undoes is made again by the
    // next start, which finds the night unfinished and ends it the same way.
    std::optional<Directory> parent = Directory::Open(files, DirectoryOf(night.folder));
    if (parent) parent->RemoveFolder(BaseNameOf(night.folder));
    return false;
  }
  // A kept file the night did not change is not needed to take it back; a link would share its
  // file with the game, and a kept copy would only take room.
  for (const NightEntry& entry : night.entries) {
    if (!entry.changed && !entry.stored.empty()) folder->RemoveFile(entry.stored);
  }
  lines.push_back("end " + end);
  AppendToJournal(files, night, lines, true);
  return true;
}

void CompleteBlackHolePair(FileSystem& files, const Night& night, const ControlRecord& control) {
  if (!night.black_hole) return;
  const BlackHolePair& pair = *night.black_hole;
  // The files the night worked on, as its journal names them.
  const NightEntry* sector_entry = night.Entry("sector");
  const NightEntry* data_entry = night.Entry("black-hole");
  const std::string sector_path =
      sector_entry ? sector_entry->path : SectorFilePath(files, control);
  const std::string data_path = data_entry ? data_entry->path : BlackHoleFilePath(files, control);
  const std::optional<Fingerprint> sectors = FingerprintOfFile(files, sector_path);
  if (!sectors) return;
  std::array<uint8_t, kBlackHoleFileSize> image{};
  size_t length = 0;
  if (FileExists(files, data_path)) {
    DosFile file = DosFile::OpenRead(files, data_path);
    length = file.Read(image.data(), image.size());
    file.Close();
  }
  const BlackHoleEntry named =
      length > 0 ? DecodeBlackHoleEntry(std::span<const uint8_t>(image.data(), length))
                 : BlackHoleEntry{};
  const auto same = [](const BlackHoleEntry& a, const BlackHoleEntry& b) {
    return EncodeBlackHoleEntry(a) == EncodeBlackHoleEntry(b);
  };
  if (*sectors == pair.new_sectors && !same(named, pair.new_entry)) {
    // The sector file holds the new black hole; the data file must name it. A record whose
    // sector is not that black hole was not written by the run that made this sector file.
    if (!HoldsBlackHole(files, sector_path, pair.new_entry)) {
      throw Refusal(PrintableName(night.folder + "/" + kJournalName) +
                    " names a black hole at sector " + std::to_string(pair.new_entry.sector) +
                    " that the sector file does not hold. Nothing was changed. Check the "
                    "journal, then remove it.");
    }
    WriteDataFile(files, data_path, sector_path, pair.new_entry);
  } else if (*sectors == pair.old_sectors && same(named, pair.new_entry)) {
    // The data file's rename reached the disk and the sector file's did not.
    WriteDataFile(files, data_path, sector_path, pair.old_entry);
  }
}

void CompleteEarlierBlackHoleRecord(FileSystem& files, const ControlRecord& control) {
  const std::string data_path = BlackHoleFilePath(files, control);
  const std::string path = data_path + ".kxpending";
  struct stat st;
  if (files.StatLink(path, st) != 0) return;
  constexpr char kMark[8] = {'K', 'X', 'P', 'E', 'N', 'D', '1', '\0'};
  constexpr size_t kSize = sizeof kMark + kBlackHoleFileSize + 16;
  if (!TrustedRecord(st, ::geteuid())) {
    RefuseUntrusted(path);
  }
  std::array<uint8_t, kSize + 1> record{};
  DosFile file = DosFile::OpenRead(files, path);
  const size_t length = file.Read(record.data(), record.size());
  file.Close();
  const BlackHoleEntry entry = DecodeBlackHoleEntry(
      std::span<const uint8_t>(record.data() + sizeof kMark, kBlackHoleFileSize));
  if (length != kSize || !std::equal(std::begin(kMark), std::end(kMark), record.begin()) ||
      !IsBlackHoleSector(entry.sector)) {
    throw Refusal(PrintableName(path) +
                  " is not a record that kxkorvex left. Nothing was changed. Remove it, then "
                  "run kxkorvex again.");
  }
  uint64_t device = 0, inode = 0;
  for (int i = 0; i < 8; ++i) {
    device |= static_cast<uint64_t>(record[sizeof kMark + kBlackHoleFileSize + i]) << (8 * i);
    inode |= static_cast<uint64_t>(record[sizeof kMark + kBlackHoleFileSize + 8 + i]) << (8 * i);
  }
  // The sector file is still the one the cut-off step renamed into place: its black hole is
  // built, and the data file must name it. Otherwise the step stopped before that rename.
  const std::string sector_path = SectorFilePath(files, control);
  struct stat sectors;
  if (files.Stat(sector_path, sectors) == 0 && static_cast<uint64_t>(sectors.st_dev) == device &&
      static_cast<uint64_t>(sectors.st_ino) == inode && HoldsBlackHole(files, sector_path, entry)) {
    WriteDataFile(files, data_path, sector_path, entry);
  }
  RemoveFile(files, path);
  SyncDirectoryOf(files, path);
}

}  // namespace kx
