#include "run/night_transaction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

#include "console/stop_request.h"
#include "files/dos_error.h"
#include "files/dos_path.h"
#include "files/file_copy.h"
#include "files/mount_modes.h"
#include "files/text_file.h"

namespace kx {
namespace {

// The kept file's name in the night's folder: the game file's own, unless another name there
// takes it in any case (the folder may be on FAT or exFAT, where case tells no names apart).
std::string StoredNameFor(const GameFile& file, std::set<std::string>& used) {
  std::string stored = BaseNameOf(file.path);
  if (stored.empty() || stored[0] == '.' || SameIgnoringCase(stored, kJournalName) ||
      SameIgnoringCase(stored.substr(0, sizeof kStagedPrefix - 1), kStagedPrefix) ||
      used.count(FoldedName(stored)) != 0) {
    stored = file.role + "." + stored;
  }
  used.insert(FoldedName(stored));
  return stored;
}

// Copies the game file `path` into `folder` as `name`, a file of this user alone that no one
// else can write by any name or open descriptor (a shared block clone where the file system
// makes one, else a copy), flushed. Returns the fingerprint of what it copied.
Fingerprint KeepPrivateCopy(FileSystem& files, const std::string& path, const Directory& folder,
                            const std::string& name) {
  DosFile source = DosFile::OpenRead(files, path);
  DosFile copy = folder.CreateFile(name);
  Fingerprint kept;
  if (files.CloneFile(source.fd(), copy.fd()) == 0) {
    kept = FingerprintOfRest(source);
  } else {
    ContentHasher hasher;
    CopyContent(source, copy, &hasher);
    kept = {hasher.size(), hasher.Finish()};
  }
  source.Close();
  copy.Sync();
  copy.Close();
  return kept;
}

// Appends a night's lines to its log, once: a log that holds them where they were to begin has
// them; one cut off part way through them gets the rest; otherwise they are appended as the run
// appends, after whatever the log holds now.
void ApplyAppend(FileSystem& files, const NightAppend& append) {
  const int64_t size = InspectFile(files, append.path).size;
  if (size > append.cut && size != append.size) {
    const std::string there = ReadFilePart(files, append.path, append.cut, append.bytes.size());
    if (there == append.bytes) return;
    if (size < append.cut + static_cast<int64_t>(append.bytes.size()) &&
        append.bytes.starts_with(there)) {
      DosFile log = DosFile::OpenAppend(files, append.path);
      log.Write(append.bytes.data() + there.size(), append.bytes.size() - there.size());
      log.Sync();
      log.Close();
      return;
    }
  }
  TextLog log = TextLog::OpenAppend(files, append.path);
  log.Write(append.bytes);
  log.Close();
}

[[noreturn]] void RefuseChangedMeanwhile(const std::string& path) {
  throw Refusal(PrintableName(path) +
                " was changed by another program while kxkorvex ran; nothing was changed. Run "
                "kxkorvex again when the game is not writing its files.");
}

// Checks that the folder of `night`, just renamed to its own name in `parent`, still holds the
// whole journal. A file system driver that loses what a renamed folder holds would otherwise
// have the night put in place files that are no longer there; found before any game file is
// touched, the night stops with nothing changed, the empty folder removed.
void RequireKeptThroughRename(const Directory& parent, const Night& night) {
  std::optional<Directory> folder = parent.Folder(night.name);
  std::optional<DosFile> journal;
  if (folder) journal = folder->OpenFile(kJournalName, false);
  if (journal && journal->Size() == static_cast<int64_t>(night.valid_size)) return;
  if (journal) journal->Close();
  if (folder && !journal) parent.RemoveFolder(night.name);
  throw Refusal(PrintableName(parent.PathOf(night.name)) +
                " lost the files in it when it was renamed: this file system's driver does not "
                "keep a folder's files through a rename, so kxkorvex cannot keep its record of a "
                "night there. Nothing was changed. " +
                LosesRenamedFoldersAdvice());
}

}  // namespace

Fingerprint StageContent(FileSystem& files, FileSystem& staged, const std::string& from,
                         const struct stat& status, const Directory& folder,
                         const std::string& name, const std::string& game_path) {
  DosFile source = DosFile::OpenRead(staged, from);
  DosFile to = folder.CreateFile(name, game_path);
  ContentHasher hasher;
  CopyContent(source, to, &hasher);
  source.Close();
  (void)!files.SetMode(to.fd(), status.st_mode & 07777);
  struct stat own;
  if (files.StatOpen(to.fd(), own) == 0 && own.st_gid != status.st_gid) {
    (void)!files.SetGroup(to.fd(), status.st_gid);
  }
  to.Sync();
  to.Close();
  return {hasher.size(), hasher.Finish()};
}

void PutStagedInPlace(FileSystem& files, const Directory& folder, const std::string& name,
                      const std::string& path, DeferredFlushes& flushes) {
  if (files.RenameAt(folder.fd(), name, AT_FDCWD, path) == 0) {
    flushes.Note(DirectoryOf(path));
    return;
  }
  if (errno != EXDEV) ThrowFileError(errno, FileOp::kRename, path);
  std::optional<DosFile> from = folder.OpenFile(name, false);
  if (!from) ThrowFileError(ENOENT, FileOp::kOpen, path);
  StagedFile to(files, path);
  CopyContent(*from, to);
  from->Close();
  to.SetDurability(Durability::kDurable, &flushes);
  to.Commit();
  folder.RemoveFile(name);
}

bool RollForwardNight(FileSystem& files, Night& night, const std::string& end, bool verify) {
  std::optional<Directory> folder = Directory::Open(files, night.folder);
  if (!folder) ThrowFileError(ENOENT, FileOp::kOpen, night.folder);
  // Every staged file is checked before the first is put in place: what was staged and flushed
  // before the commit is whole, anything else is not the night's.
  std::vector<const NightEntry*> staged;
  for (const NightEntry& entry : night.entries) {
    if (!entry.changed || !entry.after) continue;
    struct stat st;
    if (files.StatAt(folder->fd(), kStagedPrefix + entry.role, st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // in place already
    }
    const std::string path = StagedPath(night, entry);
    if (!S_ISREG(st.st_mode) || (verify && FingerprintOfFile(files, path) != entry.after)) {
      throw Refusal("The staged file " + PrintableName(path) + " of the run of " +
                    NightTime(night.name) +
                    " is not what its journal recorded; nothing was changed. Check the journal "
                    "and the folder, then remove the folder.");
    }
    staged.push_back(&entry);
  }
  DeferredFlushes flushes(files);
  for (const NightEntry& entry : night.entries) {
    if (entry.changed && !entry.after) {
      RemoveFileIfExists(files, entry.path);
      flushes.Note(DirectoryOf(entry.path));
    }
  }
  for (const NightEntry* entry : staged) {
    PutStagedInPlace(files, *folder, kStagedPrefix + entry->role, entry->path, flushes);
    // The staged name is gone from the folder for good.
    flushes.Note(night.folder);
  }
  flushes.FlushAll();
  for (const NightAppend& append : night.appends) ApplyAppend(files, append);
  night.ended = true;
  night.end = end;
  // A night without a backup, or one that changed no game file, leaves no generation.
  if (!night.backup || night.entries.empty()) {
    std::optional<Directory> parent = Directory::Open(files, DirectoryOf(night.folder));
    if (parent) parent->RemoveFolder(BaseNameOf(night.folder));
    return false;
  }
  AppendToJournal(files, night, {"end " + end}, true);
  return true;
}

NightCommit::NightCommit(FileSystem& files, const NightPaths& paths, bool keep_backup,
                         std::time_t now)
    : files_(files), paths_(paths), keep_backup_(keep_backup), now_(now) {
  night_.backup = keep_backup;
}

void NightCommit::Stage(OverlayFileSystem& staged) {
  // A game file the run replaced or removed: its entry in the journal, the change, and the game
  // file as the control file names it.
  struct Replaced {
    NightEntry entry;
    OverlayFileSystem::Change change;
    const GameFile* game;
  };
  std::vector<Replaced> replaced;
  std::vector<OverlayFileSystem::Change> appended;
  std::set<std::string> used;
  for (const OverlayFileSystem::Change& change : staged.Changes()) {
    const auto game = std::find_if(
        paths_.game.begin(), paths_.game.end(),
        [&](const GameFile& file) { return NamesOneFile(files_, file.path, change.path); });
    if (game != paths_.game.end()) {
      NightEntry entry;
      entry.role = game->role;
      entry.path = change.path;
      replaced.push_back({std::move(entry), change, &*game});
    } else if (change.kind == OverlayFileSystem::Change::Kind::kInPlace &&
               (NamesOneFile(files_, paths_.sysop_log.path, change.path) ||
                NamesOneFile(files_, paths_.user_log.path, change.path))) {
      appended.push_back(change);
    } else if (change.kind != OverlayFileSystem::Change::Kind::kRemoved) {
      // Named as the control file names it, for the reports.
      const auto named = std::find_if(
          paths_.scratch.begin(), paths_.scratch.end(),
          [&](const std::string& path) { return NamesOneFile(files_, path, change.path); });
      scratch_.emplace_back(named != paths_.scratch.end() ? *named : change.path, change.status);
    }
  }

  // The journal names the files in the order of their roles.
  std::sort(replaced.begin(), replaced.end(),
            [](const Replaced& a, const Replaced& b) { return a.game < b.game; });
  std::optional<Directory> parent = OpenBackupFolder(files_, paths_.backup_folder, false);
  if (!parent) {
    parent = OpenBackupFolder(files_, paths_.backup_folder, true);
    created_backup_folder_ = true;
  }
  if (!parent) ThrowFileError(ENOENT, FileOp::kOpen, paths_.backup_folder);
  // A name of its own from the clock, even when runs come quicker than a second; and a place
  // after every night there is, which orders the nights even when the clock went back.
  night_.name = NextNightNameIn(*parent, now_);
  night_.order = NextNightOrder(ReadNights(files_, paths_.backup_folder, true));
  night_.folder = parent->PathOf(kPrivatePrefix + night_.name);
  if (!parent->MakeFolder(BaseNameOf(night_.folder))) {
    ThrowFileError(EEXIST, FileOp::kCreate, night_.folder);
  }
  made_ = true;
  std::optional<Directory> folder = parent->Folder(BaseNameOf(night_.folder));
  if (!folder) ThrowFileError(ENOENT, FileOp::kOpen, night_.folder);

  std::vector<std::string> lines = {std::string(kJournalHeader) + " " + night_.name + " " +
                                    (keep_backup_ ? "backup" : "nobackup") + " " +
                                    std::to_string(night_.order)};
  std::vector<std::string> after_lines;
  // The new content first, then what each file holds now: a change another program made to a
  // game file at any moment before its copy is taken is seen.
  for (auto& [entry, change, game] : replaced) {
    if (change.kind != OverlayFileSystem::Change::Kind::kRemoved) {
      entry.after = StageContent(files_, staged, change.path, change.status, *folder,
                                 kStagedPrefix + entry.role, game->path);
    }
  }
  for (auto& [entry, change, game] : replaced) {
    // The file as it is on the disk now must be the one the run read: a change another
    // program made meanwhile is never replaced unseen.
    if (!keep_backup_) {
      entry.before = FingerprintOfFile(files_, entry.path);
    } else if (FileExists(files_, entry.path)) {
      entry.stored = StoredNameFor({entry.role, entry.path}, used);
      entry.before = KeepPrivateCopy(files_, entry.path, *folder, entry.stored);
    }
    const std::optional<Fingerprint> read =
        change.read ? std::optional<Fingerprint>(change.read->content) : std::nullopt;
    if (entry.before != read) RefuseChangedMeanwhile(entry.path);
    entry.ended = true;
    entry.changed = entry.after != entry.before;
    if (!entry.changed) {
      // Written back as it was: nothing to put in place, nothing to keep.
      if (entry.after) folder->RemoveFile(kStagedPrefix + entry.role);
      if (!entry.stored.empty()) folder->RemoveFile(entry.stored);
      continue;
    }
    lines.push_back(
        "file " + entry.role + " " + (entry.stored.empty() ? "-" : EscapePath(entry.stored)) + " " +
        PrintText(entry.before) + " " + EscapePath(TreePath(files_, paths_.bbs, entry.path)));
    after_lines.push_back("after " + entry.role + " " + PrintText(entry.after));
    night_.entries.push_back(entry);
  }
  lines.insert(lines.end(), after_lines.begin(), after_lines.end());
  for (const OverlayFileSystem::Change& change : appended) {
    NightAppend append;
    append.role =
        NamesOneFile(files_, paths_.sysop_log.path, change.path) ? "sysop-log" : "user-log";
    append.path = change.path;
    append.cut = LogAppendPoint(files_, change.path, append.size);
    append.bytes = ReadFilePart(staged, change.path, change.kept);
    lines.push_back("append " + append.role + " " + std::to_string(append.size) + " " +
                    std::to_string(append.cut) + " " + HexText(append.bytes) + " " +
                    EscapePath(TreePath(files_, paths_.bbs, append.path)));
    night_.appends.push_back(std::move(append));
  }
  std::string text;
  for (const std::string& line : lines) text += JournalLine(line);
  // Written under its staging name: only the rename to its own name commits the night.
  DosFile journal = folder->CreateFile(kStagedJournalName);
  journal.Write(text.data(), text.size());
  journal.Sync();
  journal.Close();
  night_.valid_size = text.size();
  folder->Sync();
}

void NightCommit::Discard() {
  if (!made_) return;
  try {
    std::optional<Directory> parent = Directory::Open(files_, paths_.backup_folder);
    if (parent) parent->RemoveFolder(BaseNameOf(night_.folder));
    made_ = false;
    // A run that did not commit leaves no backup folder it made.
    if (created_backup_folder_) files_.UnlinkAt(AT_FDCWD, paths_.backup_folder, AT_REMOVEDIR);
  } catch (const DosError&) {
    // What cannot be removed now, the next start removes: a folder under its private name is
    // no night.
  }
}

void NightCommit::Commit(OverlayFileSystem& staged, int keep) {
  try {
    Stage(staged);
    // The last moment a stop leaves everything as it was.
    ThrowIfStopRequested("before the night was committed");
    std::optional<Directory> parent = Directory::Open(files_, paths_.backup_folder);
    if (!parent) ThrowFileError(ENOENT, FileOp::kOpen, paths_.backup_folder);
    std::optional<Directory> folder = parent->Folder(BaseNameOf(night_.folder));
    if (!folder) ThrowFileError(ENOENT, FileOp::kOpen, night_.folder);
    // The commit: a file's rename, which every file system keeps, where a folder's rename may
    // lose the folder's files (fusefat does).
    folder->Rename(kStagedJournalName, kJournalName);
    folder->Sync();
    committed_ = true;
    // Tidying only: the night's folder takes the night's own name where renaming it keeps its
    // files. Before any game file is touched, so that a driver that loses them after all leaves
    // the game as it was.
    if (!LosesRenamedFolders(files_, paths_.backup_folder)) {
      folder.reset();
      parent->Rename(BaseNameOf(night_.folder), night_.name);
      try {
        RequireKeptThroughRename(*parent, night_);
      } catch (const Refusal&) {
        committed_ = false;
        throw;
      }
      night_.folder = parent->PathOf(night_.name);
    }
    // The folder's own entry in the backup folder, made or renamed, reaches the disk before the
    // first game file is put in place.
    parent->Sync();
  } catch (...) {
    if (!committed_) Discard();
    throw;
  }
  bool stays = false;
  try {
    stays = RollForwardNight(files_, night_, "done", false);
  } catch (const DosError&) {
    // Committed, the night is completed whatever happens: a failure that passes is made good at
    // once, one that stays by the next start. The failure is reported either way.
    try {
      RollForwardNight(files_, night_, "done", false);
      completed_ = true;
    } catch (const std::exception&) {
    }
    throw;
  }
  completed_ = true;
  // Scratch files are read back by no one but a later run, which makes them anew: they are
  // written whole but not flushed.
  for (const auto& [path, status] : scratch_) {
    StagedFile file(files_, path, LinkRule::kReplaceLink);
    file.TakeMode(status);
    DosFile from = DosFile::OpenRead(staged, path);
    CopyContent(from, file);
    from.Close();
    file.SetDurability(Durability::kScratch, nullptr);
    file.Commit();
  }
  // Only a night that stays as a generation makes room for itself.
  if (stays) PruneNights(files_, paths_.backup_folder, keep);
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

}  // namespace kx
