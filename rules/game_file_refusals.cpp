#include "rules/game_file_refusals.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/dos_path.h"
#include "files/game_paths.h"
#include "files/mount_modes.h"
#include "files/permissions.h"
#include "files/trust.h"
#include "format/black_hole_file.h"
#include "format/sector_record.h"
#include "rules/night_journal.h"
#include "rules/run_access.h"

namespace kx {
namespace {

enum class Role {
  kControlFile,
  kStartScreen,
  kBulletinTemplate,
  kSettings,
  kSysopLog,
  kUserLog,
  kSectorFile,
  kTemporarySectorFile,
  kBlackHoleFile,
  kLiveSectorFile,
  kWorkingCopy,
};

// One file of the run, looked up. The run rewrites a game file through a link at its name, so
// a game file is where its link leads; a file the run makes itself (the temporary sector file,
// the working copy) replaces whatever stands at its name, so it is its name.
struct RunFile {
  Role role;
  std::string name;  // as the control file joins it, for messages
  std::string path;  // host path
  const char* what;  // what the file is to the run
  const char* remedy;
  bool required;
  bool replaced;       // made by the run and put in place of whatever is at the name
  FileStatus status;   // of the file a game file's name leads to; of the name itself if replaced
  std::string entry;   // the absolute name, a link at the name kept
  std::string target;  // the absolute name, a link at the name followed
};

RunFile Describe(FileSystem& file_system, Role role, const std::string& name, const char* what,
                 const char* remedy, bool required, bool replaced = false) {
  const std::string path = ResolveDosName(file_system, name);
  return RunFile{role,
                 PrintableName(name),
                 path,
                 what,
                 remedy,
                 required,
                 replaced,
                 replaced ? InspectLink(file_system, path) : InspectFile(file_system, path),
                 AbsoluteName(file_system, path, true),
                 AbsoluteName(file_system, path, false)};
}

std::vector<RunFile> FilesOfTheRun(FileSystem& file_system, const ControlRecord& c,
                                   const std::string& control_file) {
  const bool holes = c.WormHoleOn || c.BlackHoleOn;
  const char* own = "Put the game's own file in its place, or name another in kxedit.";
  const char* made = "Remove it; the run makes this file itself.";
  std::vector<RunFile> files;
  files.push_back(Describe(file_system, Role::kControlFile, control_file, "the control file",
                           "Name the control file that kxedit saved.", true));
  files.push_back(Describe(file_system, Role::kStartScreen, "KX.IBM", "the start screen",
                           "Put the start screen file itself in its place.", true));
  files.push_back(Describe(file_system, Role::kBulletinTemplate, "KXKORVEX.IBM",
                           "the bulletin template",
                           "Put the bulletin template itself in its place.", true));
  files.push_back(Describe(file_system, Role::kSettings, c.BbsPath + c.SettingsFileName,
                           "the game settings file", own, true));
  files.push_back(Describe(file_system, Role::kSysopLog, c.DataPath + c.SysopLogName,
                           "the sysop log", own, true));
  files.push_back(
      Describe(file_system, Role::kUserLog, c.DataPath + c.UserLogName, "the user log", own, true));
  files.push_back(Describe(file_system, Role::kSectorFile, c.BbsPath + c.SectorFileName,
                           "the sector file", own, true));
  if (holes) {
    files.push_back(Describe(file_system, Role::kTemporarySectorFile,
                             c.BbsPath + kTemporarySectorFileName, "the temporary sector file",
                             made, false, true));
  }
  if (c.BlackHoleOn) {
    files.push_back(Describe(file_system, Role::kBlackHoleFile, c.BbsPath + c.BlackHoleFileName,
                             "the black-hole data file", own, false));
  }
  if (c.PermaWarpsOn) {
    files.push_back(Describe(file_system, Role::kLiveSectorFile, c.SectorFileName,
                             "the sector file that PermaWarps reads in the current directory", own,
                             true));
    files.push_back(Describe(file_system, Role::kWorkingCopy, c.DataPath + c.SectorFileName,
                             "PermaWarps' working copy of the sector file", made, false, true));
  }
  return files;
}

bool IsReadOnly(Role role) {
  return role == Role::kControlFile || role == Role::kStartScreen ||
         role == Role::kBulletinTemplate;
}

// Pairs of names that may lead to one file: the two logs (their lines then interleave), the
// sector file under the BBS path and the one PermaWarps reads (the same file when the run starts
// in the BBS directory, as it should), and files that are only read.
bool MayShareAFile(Role a, Role b) {
  const auto pair = [a, b](Role x, Role y) { return (a == x && b == y) || (a == y && b == x); };
  return pair(Role::kSysopLog, Role::kUserLog) || pair(Role::kSectorFile, Role::kLiveSectorFile) ||
         (IsReadOnly(a) && IsReadOnly(b));
}

// Names that are all there are compared as they are on the disk; one that is not there yet is
// matched without regard to case, as every name of the run is.
bool SameName(const std::string& a, const std::string& b, bool both_there) {
  return both_there ? a == b : ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Two game files that are there are one when they have one inode. A file that the run makes
// itself takes the place of what is at its name: it is one with a file whose name, or the name
// its link leads to, is its own name.
bool LeadToOneFile(const RunFile& a, const RunFile& b) {
  const bool both_there = a.status.found() && b.status.found();
  if (!a.replaced && !b.replaced) {
    return both_there ? a.status.SameFileAs(b.status) : SameName(a.target, b.target, false);
  }
  const RunFile& made = a.replaced ? a : b;
  const RunFile& other = a.replaced ? b : a;
  return SameName(made.entry, other.entry, both_there) ||
         (!other.replaced && SameName(made.entry, other.target, both_there));
}

// Whether both names lie in one directory, as written (not where a link at the name leads).
bool InOneDirectory(FileSystem& file_system, const RunFile& a, const RunFile& b) {
  const auto directory = [&file_system](const RunFile& f) {
    const std::string parent = std::filesystem::path(f.path).parent_path().string();
    return InspectFile(file_system, parent.empty() ? "." : parent);
  };
  return directory(a).SameFileAs(directory(b));
}

const RunFile* Find(const std::vector<RunFile>& files, Role role) {
  for (const RunFile& file : files) {
    if (file.role == role) return &file;
  }
  return nullptr;
}

// The working copy named by the data path and the sector file's name would take the place of
// the sector file itself: the records as read before their repair, and none past N, or only
// those read before a failure.
std::optional<std::string> RefuseWorkingCopy(FileSystem& file_system, const ControlRecord& c,
                                             const std::vector<RunFile>& files) {
  const RunFile* copy = Find(files, Role::kWorkingCopy);
  if (copy == nullptr) return std::nullopt;
  const RunFile& sector = *Find(files, Role::kSectorFile);
  const RunFile& live = *Find(files, Role::kLiveSectorFile);
  if (LeadToOneFile(*copy, sector) && InOneDirectory(file_system, *copy, sector)) {
    return "Path to Tradewars Data (" + PrintableName(c.DataPath) + ") is the BBS directory,\n" +
           "so PermaWarps' working copy of the sector file " + sector.name +
           " would be the sector file itself.\n" +
           "Set Path to Tradewars Data in kxedit to the game's data directory.";
  }
  if (LeadToOneFile(*copy, live) && InOneDirectory(file_system, *copy, live)) {
    return "kxkorvex was started in Path to Tradewars Data (" + PrintableName(c.DataPath) +
           "), where PermaWarps\n" + "keeps its working copy of the sector file " + live.name +
           ": the copy would be the sector file itself.\n" +
           "Start kxkorvex in the BBS directory (" + PrintableName(c.BbsPath) + ").";
  }
  return std::nullopt;
}

std::optional<std::string> RefuseSharedFile(const std::vector<RunFile>& files) {
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = i + 1; j < files.size(); ++j) {
      const RunFile& a = files[i];
      const RunFile& b = files[j];
      if (MayShareAFile(a.role, b.role) || !LeadToOneFile(a, b)) continue;
      return a.name + " (" + a.what + ") and " + b.name + " (" + b.what + ")\n" +
             "lead to one file: the run would write one over the other.\n" +
             "Give each its own file in kxedit.";
    }
  }
  return std::nullopt;
}

// Whether a user other than `run_user` (and root) may make names in `directory`: its owner is
// another, or others may write it.
bool OthersMayWriteIn(FileSystem& file_system, const std::string& directory, uid_t run_user) {
  struct stat st;
  if (file_system.Stat(directory.empty() ? "." : directory, st) != 0) return false;
  return OthersMayChange(st, run_user, static_cast<uid_t>(0));
}

// Whether the backups of the nights hold the file `st` describes under one of their names: the
// run keeps a game file there as a hard link until the night replaces it, so a night cut off
// before its commit leaves the file with a second name of the run's own.
bool KeptInBackups(FileSystem& file_system, const ControlRecord& c, const struct stat& st) {
  const std::string backups = BackupFolderPath(file_system, c.BbsPath);
  const std::optional<std::vector<std::string>> nights = file_system.ListDirectory(backups);
  if (!nights) return false;
  for (const std::string& night : *nights) {
    const std::string folder = backups + "/" + night;
    const std::optional<std::vector<std::string>> kept = file_system.ListDirectory(folder);
    if (!kept) continue;
    for (const std::string& name : *kept) {
      struct stat other;
      if (file_system.StatLink(folder + "/" + name, other) == 0 && other.st_ino == st.st_ino &&
          other.st_dev == st.st_dev) {
        return true;
      }
    }
  }
  return false;
}

// The run opens every file at its name (the game files, the logs, the start screen, the bulletin
// template, the control file) through a link there, and follows only links of its own user or
// of root: a symbolic link planted by someone else, or a second name (hard link) of a file in a
// directory others may write, is refused here, before the first change. A log linked to a
// private file would be cut and appended to; a template linked to a secret would be copied into
// the players' log. The files the run makes itself replace whatever is at their names.
std::optional<std::string> RefuseForeignLink(FileSystem& file_system,
                                             const std::vector<RunFile>& files,
                                             const ControlRecord& c, uid_t run_user) {
  for (const RunFile& file : files) {
    if (file.replaced) continue;
    struct stat st;
    if (file_system.StatLink(file.path, st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      if (FollowsLink(st, run_user)) continue;
      return file.name + " (" + file.what + ") is a link that belongs to user " +
             PrintableName(UserNameOf(st.st_uid)) + ";\n" +
             "the run follows only links of the user who runs it, and stops before it changes "
             "anything.\n" +
             "Replace the link by the file, or by a link of your own.";
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink < 2) continue;
    const std::string directory = DirectoryOf(file.path);
    if (!OthersMayWriteIn(file_system, directory, run_user) || KeptInBackups(file_system, c, st)) {
      continue;
    }
    return file.name + " (" + file.what + ") has other names (hard links), in a directory\n" +
           "that other users than " + PrintableName(UserNameOf(run_user)) +
           " may write: the run stops before it changes anything.\n" +
           "Give it a file of its own (copy it, then rename the copy over the name).";
  }
  return std::nullopt;
}

std::optional<std::string> RefuseMissingOrSpecial(FileSystem& file_system,
                                                  const std::vector<RunFile>& files,
                                                  const ControlRecord& c, AccessJudge judge,
                                                  uid_t run_user) {
  for (const RunFile& file : files) {
    if (file.status.error == ENOENT && !file.required) continue;
    if (file.status.error == ENOENT && file.role == Role::kLiveSectorFile) {
      return "PermaWarps reads the sector file " + file.name +
             " in the current directory, and it is not here.\n" +
             "Start kxkorvex in the BBS directory (" + PrintableName(c.BbsPath) +
             "), or switch PermaWarps off in kxedit.";
    }
    if (!file.status.found()) {
      return "Cannot look up " + file.name + " (" + file.what +
             "): " + std::strerror(file.status.error) + ".\n" + file.remedy;
    }
    if (file.replaced) {
      // A link, a FIFO or a device at the name is replaced; a directory cannot be.
      if (!S_ISDIR(file.status.mode)) continue;
      return file.name + " (" + file.what + ") is a directory.\n" + file.remedy;
    }
    if (!file.status.regular()) {
      return file.name + " (" + file.what + ") is " + FileKindName(file.status.mode) +
             ", not a regular file.\n" + file.remedy;
    }
    if (file.role != Role::kBlackHoleFile) continue;
    // The black hole reads its data file before it changes anything; refused here, the worm
    // hole does not change the sector file first.
    // Asked for the run's user: by the open itself when the run asks, else (for a reader,
    // which opens nothing for writing) by the kernel's access test or the modes.
    const int error = judge == AccessJudge::kOpen ? ReadWriteOpenError(file_system, file.path)
                      : RunCanReadWrite(file_system, file.path, run_user) ? 0
                                                                          : EACCES;
    if (error != 0) {
      const bool denied = error == EACCES || error == EPERM;
      return file.name + " (" + file.what +
             ") cannot be opened for reading and writing: " + std::strerror(error) + ".\n" +
             (denied ? AccessRemedy(file_system, file.path, PrintableName(file.target), run_user)
              : error == EROFS ? std::string("Mount that file system for writing.")
                               : std::string("Check the disk, then start kxkorvex again."));
    }
  }
  return std::nullopt;
}

std::string RestoreAdvice() {
  return std::string("Restore it from a backup (") + kTemporarySectorFileName +
         " holds it as it was before the last run changed it).";
}

std::optional<std::string> RefuseShortSectorFile(const std::vector<RunFile>& files,
                                                 const ControlRecord& c) {
  if (c.WormHoleOn || c.BlackHoleOn) {
    const RunFile& sector = *Find(files, Role::kSectorFile);
    if (sector.status.size == 0) {
      return "The sector file " + sector.name + " holds no records.\n" + RestoreAdvice();
    }
    if (sector.status.size % kSectorRecordSize != 0) {
      return "The sector file " + sector.name + " ends in part of a record (" +
             std::to_string(sector.status.size) + " bytes, not a multiple of " +
             std::to_string(kSectorRecordSize) + "): it has been cut short.\n" + RestoreAdvice();
    }
  }
  if (c.PermaWarpsOn) {
    const RunFile& live = *Find(files, Role::kLiveSectorFile);
    const int64_t records = live.status.size / static_cast<int64_t>(kSectorRecordSize);
    if (records == 0) {
      return "The sector file " + live.name + " holds no records.\n" + RestoreAdvice();
    }
    if (records < c.SectorCount) {
      return "The sector file " + live.name + " holds " + std::to_string(records) +
             " records, fewer than Number Of Sectors In Game (" + std::to_string(c.SectorCount) +
             ").\n" + RestoreAdvice() + "\n" +
             "Or set Number Of Sectors In Game in kxedit to the number of sectors of your game.";
    }
  }
  // The worm hole draws its six targets from sectors 1 to N: past the records they would lead
  // to sectors that do not exist.
  if (c.WormHoleOn) {
    const RunFile& sector = *Find(files, Role::kSectorFile);
    const int64_t records = sector.status.size / static_cast<int64_t>(kSectorRecordSize);
    if (records < c.SectorCount) {
      return "The sector file " + sector.name + " holds " + std::to_string(records) +
             " records, fewer than Number Of Sectors In Game (" + std::to_string(c.SectorCount) +
             "):\n" + "the worm hole would give its sector warps to sectors that do not exist.\n" +
             "Set Number Of Sectors In Game in kxedit to the number of sectors of your game (" +
             std::to_string(records) + "), or switch the Worm Hole off.";
    }
  }
  return std::nullopt;
}

// Up to `size` bytes of the regular file `path` from `from` on, read only; nothing when it is
// not there or no regular file. A failed read throws DosError.
std::optional<std::vector<uint8_t>> ReadPart(FileSystem& file_system, const std::string& path,
                                             int64_t from, size_t size) {
  if (!InspectFile(file_system, path).regular()) return std::nullopt;
  const std::string bytes = ReadFilePart(file_system, path, from, size);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The black hole a night built lives on in two places: its sector (slot 1, which no other step
// writes, leads to the sector itself until the black hole step gives it back) and the data file
// that night wrote. A data file named another way since (a typo in kxedit) would make the run
// take its step for the first black hole and never give that sector its warps back: refused
// until the data file the control file names holds what the night's own file holds.
std::optional<std::string> RefuseRenamedBlackHoleFile(FileSystem& file_system,
                                                      const ControlRecord& c,
                                                      const std::string& control_file,
                                                      const std::vector<RunFile>& files) {
  if (!c.BlackHoleOn) return std::nullopt;
  const std::string backups = BackupFolderPath(file_system, c.BbsPath);
  const std::vector<Night> nights = ReadNights(file_system, backups);
  const NightEntry* written = nullptr;
  const Night* night = nullptr;
  for (auto at = nights.rbegin(); at != nights.rend() && written == nullptr; ++at) {
    if (at->earlier_format) continue;
    written = at->Entry("black-hole");
    night = &*at;
  }
  if (written == nullptr) return std::nullopt;
  const std::optional<std::vector<uint8_t>> kept =
      ReadPart(file_system, written->path, 0, kBlackHoleFileSize);
  if (!kept || kept->size() < 2) return std::nullopt;
  const BlackHoleEntry hole = DecodeBlackHoleEntry(*kept);
  const RunFile& sectors = *Find(files, Role::kSectorFile);
  const int64_t records = sectors.status.size / static_cast<int64_t>(kSectorRecordSize);
  if (hole.sector < 1 || hole.sector > records) return std::nullopt;
  const std::optional<std::vector<uint8_t>> record = ReadPart(
      file_system, sectors.path, (hole.sector - 1) * int64_t{kSectorRecordSize}, kSectorRecordSize);
  if (!record || record->size() != kSectorRecordSize) return std::nullopt;
  SectorRecord bytes;
  std::copy(record->begin(), record->end(), bytes.begin());
  if (HoleSlot(bytes, 1) != hole.sector) return std::nullopt;  // given back already
  // The data file named now: nothing for a file that is not there, as the step reads it.
  const RunFile& named = *Find(files, Role::kBlackHoleFile);
  const std::optional<std::vector<uint8_t>> now =
      ReadPart(file_system, named.path, 0, kBlackHoleFileSize);
  const BlackHoleEntry current = now ? DecodeBlackHoleEntry(*now) : BlackHoleEntry{};
  if (EncodeBlackHoleEntry(current) == EncodeBlackHoleEntry(hole)) return std::nullopt;

  // The night's file as the control file would name it, relative to the BBS directory.
  const std::string tree = TreePath(file_system, DirectoryOf(backups), written->path);
  const bool in_tree = !tree.starts_with("/");
  const std::string old_name = PrintableName(in_tree ? c.BbsPath + tree : tree);
  const std::string sector = std::to_string(hole.sector);
  std::string refusal = old_name + " (the black-hole data file of the run of " +
                        NightTime(night->name) + ")\nkeeps the warps of the black hole at sector " +
                        sector + ", but Black Hole Data File names " + named.name +
                        ":\nthe run would never give sector " + sector +
                        " its warps back, and stops before it changes anything.\n";
  if (in_tree) {
    refusal += "Set Black Hole Data File back in kxedit (kxedit --set BlackHoleFileName=" +
               PrintableName(tree) + " " + PrintableName(control_file) + "),\nor move " + old_name +
               " to " + named.name + ".";
  } else {
    refusal += "Move " + old_name + " to " + named.name + ", or name it again in kxedit.";
  }
  return refusal;
}

// Where the modes come from the mount, the backup folder a first night makes gets the mode the
// mount gives every folder, as its parent has: one that others could change would be made and
// refused, so the refusal is told before, by the dry run and kxcheck too.
std::optional<std::string> RefuseBackupFolderToBe(FileSystem& files, const std::string& backups) {
  struct stat st;
  if (files.StatLink(backups, st) == 0 || errno != ENOENT) return std::nullopt;
  const std::string parent = DirectoryOf(backups).empty() ? "." : DirectoryOf(backups);
  if (files.Stat(parent, st) != 0 || !ModesFromMount(files, parent) || !OthersMayWrite(st)) {
    return std::nullopt;
  }
  return UntrustedBackupFolderText(files, backups, true);
}

}  // namespace

std::optional<std::string> RefuseGameFiles(FileSystem& file_system, const ControlRecord& control,
                                           const std::string& control_file, AccessJudge judge,
                                           uid_t run_user) {
  const std::vector<RunFile> files = FilesOfTheRun(file_system, control, control_file);
  const std::string backups = BackupFolderPath(file_system, control.BbsPath);
  if (auto refusal = RefuseBackupFolderToBe(file_system, backups)) return refusal;
  if (auto refusal = RefuseWorkingCopy(file_system, control, files)) return refusal;
  if (auto refusal = RefuseSharedFile(files)) return refusal;
  if (auto refusal = RefuseForeignLink(file_system, files, control, run_user)) return refusal;
  if (auto refusal = RefuseMissingOrSpecial(file_system, files, control, judge, run_user)) {
    return refusal;
  }
  if (auto refusal = RefuseShortSectorFile(files, control)) return refusal;
  try {
    return RefuseRenamedBlackHoleFile(file_system, control, control_file, files);
  } catch (const std::runtime_error&) {
    // The run reports a record of the nights or a file it cannot read; a reader's report tells
    // of the record in a finding of its own.
    if (judge == AccessJudge::kOpen) throw;
    return std::nullopt;
  }
}

std::optional<std::string> ForeignTreeOwner(FileSystem& files, const ControlRecord& control,
                                            uid_t euid) {
  if (euid != 0) return std::nullopt;
  // The directories the run creates files in: the sector file's (the universe), the logs' and
  // the current one. Those that are not there are left to the required-file check.
  for (const std::string& file :
       {SectorFilePath(files, control), SysopLogPath(files, control), std::string("KX.IBM")}) {
    struct stat st;
    if (files.Stat(DirectoryOf(file), st) == 0 && st.st_uid != 0) return UserNameOf(st.st_uid);
  }
  // The files it changes or replaces, and the backup folder: root's run would leave them root's,
  // and the game and the user's next run could no longer write them.
  std::vector<std::string> changed = {
      SettingsFilePath(files, control), SysopLogPath(files, control), UserLogPath(files, control),
      SectorFilePath(files, control), BackupFolderPath(files, control.BbsPath)};
  if (control.WormHoleOn || control.BlackHoleOn) {
    changed.push_back(TemporarySectorFilePath(files, control));
  }
  if (control.BlackHoleOn) changed.push_back(BlackHoleFilePath(files, control));
  if (control.PermaWarpsOn) {
    changed.push_back(LiveSectorPath(files, control));
    changed.push_back(WorkingCopyPath(files, control));
  }
  for (const std::string& file : changed) {
    struct stat st;
    if (files.Stat(file, st) == 0 && st.st_uid != 0) return UserNameOf(st.st_uid);
  }
  return std::nullopt;
}

std::vector<std::string> RootRefusal(const std::string& tree_owner,
                                     const std::string& control_name) {
  const std::string owner = PrintableName(tree_owner);
  return {"The universe belongs to user " + owner + "; kxkorvex does not run as root on it.",
          "Nothing was changed. Run it as " + owner + ", for example: runuser -u " + owner +
              " -- kxkorvex " + PrintableName(control_name)};
}

}  // namespace kx
