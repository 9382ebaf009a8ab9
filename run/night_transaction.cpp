#include "run/night_transaction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <utility>

#include "common/dos_error.h"
#include "common/dos_path.h"
#include "common/file_copy.h"
#include "common/file_system.h"
#include "common/game_paths.h"
#include "common/sector_record.h"
#include "common/staged_file.h"

namespace kx {
namespace {

// The sectors a run draws its black hole from.
constexpr int kFirstBlackHole = 11;
constexpr int kLastBlackHole = 5000;
// Keeps the open game file `source` (found at `path`) as `name` in `folder`: a hard link where
// one can be made, else a flushed copy. Returns its fingerprint, read from the file kept.
Fingerprint KeepFile(FileSystem& files, const std::string& path, const Directory& folder,
                     const std::string& name) {
  DosFile source = DosFile::OpenRead(files, path);
  struct stat opened;
  if (files.StatOpen(source.fd(), opened) != 0) ThrowFileError(errno, FileOp::kStat, path);
  struct stat named;
  // Only a plain file is linked: a link to a symbolic link would follow whatever it names later.
  const bool plain = files.StatLink(path, named) == 0 && S_ISREG(named.st_mode) &&
                     named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;
  if (plain && files.LinkAt(AT_FDCWD, path, folder.fd(), name, 0) == 0) {
    struct stat linked;
    if (files.StatAt(folder.fd(), name, linked, AT_SYMLINK_NOFOLLOW) != 0) {
      ThrowFileError(errno, FileOp::kStat, folder.PathOf(name));
    }
    // The link keeps the file that was opened, unless the name was replaced in between.
    if (linked.st_ino == opened.st_ino && linked.st_dev == opened.st_dev) {
      const Fingerprint kept = FingerprintOfRest(source);
      source.Close();
      return kept;
    }
    folder.RemoveFile(name);
  }
  // A copy: another file system, one without links, a link of the sysop's, a file swapped.
  if (files.Seek(source.fd(), 0) < 0) ThrowFileError(errno, FileOp::kRead, path);
  DosFile copy = folder.CreateFile(name);
  ContentHasher hasher;
  CopyContent(source, copy, &hasher);
  source.Close();
  copy.Sync();
  copy.Close();
  return {hasher.size(), hasher.Finish()};
}

std::string StoredNameFor(const GameFile& file, std::set<std::string>& used) {
  std::string stored = BaseNameOf(file.path);
  if (stored.empty() || stored[0] == '.' || stored == kJournalName || used.count(stored) != 0) {
    stored = file.role + "." + stored;
  }
  used.insert(stored);
  return stored;
}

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

std::vector<GameFile> NightFiles(FileSystem& files, const ControlRecord& control, bool every_role) {
  ControlRecord c = control;
  if (every_role) c.WormHoleOn = c.BlackHoleOn = c.PermaWarpsOn = 1;
  const std::string sector = SectorFilePath(files, c);
  const std::string here = c.PermaWarpsOn ? LiveSectorPath(files, c) : sector;
  const bool perma_here = here != sector && !SameFile(files, here, sector);
  std::vector<GameFile> game_files;
  if (c.WormHoleOn || c.BlackHoleOn || (c.PermaWarpsOn && !perma_here)) {
    game_files.push_back({"sector", sector});
  }
  if (perma_here || (every_role && here != sector)) game_files.push_back({"sector-here", here});
  game_files.push_back({"settings", SettingsFilePath(files, c)});
  if (c.BlackHoleOn) game_files.push_back({"black-hole", BlackHoleFilePath(files, c)});
  return game_files;
}

bool EndNight(FileSystem& files, Night& night, const std::string& end) {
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
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) ||
      st.st_nlink != 1) {
    RefuseUntrusted(path);
  }
  std::array<uint8_t, kSize + 1> record{};
  DosFile file = DosFile::OpenRead(files, path);
  const size_t length = file.Read(record.data(), record.size());
  file.Close();
  const BlackHoleEntry entry = DecodeBlackHoleEntry(
      std::span<const uint8_t>(record.data() + sizeof kMark, kBlackHoleFileSize));
  if (length != kSize || !std::equal(std::begin(kMark), std::end(kMark), record.begin()) ||
      entry.sector < kFirstBlackHole || entry.sector > kLastBlackHole) {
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

void PruneNights(FileSystem& files, const std::string& backup_folder, int keep) {
  std::optional<Directory> folder = OpenBackupFolder(files, backup_folder, false);
  if (!folder) return;
  const std::vector<Night> nights = ReadNights(files, backup_folder);
  const size_t kept = static_cast<size_t>(std::max(keep, 1));
  // Removals are not flushed: one that a power cut undoes is made again by the next run.
  for (size_t i = 0; i + kept < nights.size(); ++i) {
    folder->RemoveFolder(BaseNameOf(nights[i].folder));
  }
}

NightTransaction::NightTransaction(FileSystem& files, const ControlRecord& control,
                                   bool keep_backup, std::time_t now)
    : files_(files),
      backup_folder_(BackupFolderPath(files, control.BbsPath)),
      keep_backup_(keep_backup),
      now_(now) {
  night_.backup = keep_backup;
  std::set<std::string> used;
  for (const GameFile& file : NightFiles(files, control)) {
    NightEntry entry;
    entry.role = file.role;
    entry.path = file.path;
    if (keep_backup && FileExists(files, file.path)) entry.stored = StoredNameFor(file, used);
    night_.entries.push_back(std::move(entry));
  }
  if (keep_backup) MakeFolder();
}

void NightTransaction::MakeFolder() {
  created_folder_ = !FileExists(files_, backup_folder_);
  std::optional<Directory> parent = OpenBackupFolder(files_, backup_folder_, true);
  if (!parent) ThrowFileError(ENOENT, FileOp::kOpen, backup_folder_);
  // A name that sorts after every night there is, even when runs come quicker than a second or
  // the clock went back.
  std::vector<std::string> taken;
  for (const std::string& name : parent->Names()) {
    taken.push_back(name.starts_with(kPrivatePrefix) ? name.substr(sizeof kPrivatePrefix - 1)
                                                     : name);
  }
  night_.name = NextNightName(std::move(taken), now_);
  night_.folder = parent->PathOf(kPrivatePrefix + night_.name);
  const std::string name = BaseNameOf(night_.folder);
  if (!parent->MakeFolder(name)) ThrowFileError(EEXIST, FileOp::kCreate, night_.folder);
  made_ = true;
  try {
    FillFolder(*parent, name);
  } catch (const DosError&) {
    // Nothing half made is left; what cannot be removed now, the next start removes.
    try {
      parent->RemoveFolder(name);
      made_ = false;
    } catch (const DosError&) {
    }
    throw;
  }
}

void NightTransaction::FillFolder(const Directory& parent, const std::string& name) {
  std::optional<Directory> folder = parent.Folder(name);
  if (!folder) ThrowFileError(ENOENT, FileOp::kOpen, night_.folder);
  std::vector<std::string> lines = {std::string(kJournalHeader) + " " + night_.name + " " +
                                    (keep_backup_ ? "backup" : "nobackup")};
  for (NightEntry& entry : night_.entries) {
    if (!entry.stored.empty()) entry.before = KeepFile(files_, entry.path, *folder, entry.stored);
    lines.push_back("file " + entry.role + " " +
                    (entry.stored.empty() ? "-" : EscapePath(entry.stored)) + " " +
                    PrintText(entry.before) + " " + EscapePath(entry.path));
  }
  std::string text;
  for (const std::string& line : lines) text += JournalLine(line);
  DosFile journal = folder->CreateFile(kJournalName);
  journal.Write(text.data(), text.size());
  journal.Close();
  night_.valid_size = text.size();
}

void NightTransaction::BeforeChange() {
  if (begun_) return;
  begun_ = true;
  if (!keep_backup_) return;
  std::optional<Directory> folder = Directory::Open(files_, night_.folder);
  if (!folder) ThrowFileError(ENOENT, FileOp::kOpen, night_.folder);
  {
    std::optional<DosFile> journal = folder->OpenFile(kJournalName, true);
    if (!journal) ThrowFileError(ENOENT, FileOp::kOpen, folder->PathOf(kJournalName));
    journal->Sync();
    journal->Close();
  }
  folder->Sync();
  std::optional<Directory> parent = OpenBackupFolder(files_, backup_folder_, false);
  if (!parent) ThrowFileError(ENOENT, FileOp::kOpen, backup_folder_);
  parent->Rename(BaseNameOf(night_.folder), night_.name);
  night_.folder = parent->PathOf(night_.name);
  parent->Sync();
}

void NightTransaction::RecordBlackHole(const BlackHolePair& pair) {
  BeforeChange();
  if (!made_) {
    MakeFolder();
    std::optional<Directory> folder = Directory::Open(files_, night_.folder);
    if (folder) folder->Sync();
    SyncDirectoryOf(files_, night_.folder);
  }
  night_.black_hole = pair;
  AppendToJournal(files_, night_,
                  {"blackhole " + pair.old_sectors.Text() + " " + pair.new_sectors.Text() + " " +
                   EntryText(pair.old_entry) + " " + EntryText(pair.new_entry)},
                  true);
}

void NightTransaction::Finish(bool good, int keep) {
  if (!made_) return;
  bool stays = false;
  if (!begun_ && keep_backup_) {
    // No game file changed: the folder under its private name goes.
    std::optional<Directory> parent = OpenBackupFolder(files_, backup_folder_, false);
    if (parent) parent->RemoveFolder(BaseNameOf(night_.folder));
  } else {
    stays = EndNight(files_, night_, good ? "done" : "stopped");
  }
  made_ = stays;
  if (good && stays) PruneNights(files_, backup_folder_, keep);
  // A run without a backup leaves no backup folder it had to make for its record.
  if (!stays && created_folder_) files_.UnlinkAt(AT_FDCWD, backup_folder_, AT_REMOVEDIR);
}

}  // namespace kx
