#include "run/preflight.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/game_paths.h"
#include "common/sector_record.h"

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

std::optional<std::string> RefuseMissingOrSpecial(FileSystem& file_system,
                                                  const std::vector<RunFile>& files,
                                                  const ControlRecord& c) {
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
    if (const int error = ReadWriteOpenError(file_system, file.path); error != 0) {
      const bool denied = error == EACCES || error == EPERM || error == EROFS;
      return file.name + " (" + file.what +
             ") cannot be opened for reading and writing: " + std::strerror(error) + ".\n" +
             (denied ? "Give the user who runs kxkorvex read and write access to it."
                     : "Check the disk, then start kxkorvex again.");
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
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RefuseGameFiles(FileSystem& file_system, const ControlRecord& control,
                                           const std::string& control_file) {
  const std::vector<RunFile> files = FilesOfTheRun(file_system, control, control_file);
  if (auto refusal = RefuseWorkingCopy(file_system, control, files)) return refusal;
  if (auto refusal = RefuseSharedFile(files)) return refusal;
  if (auto refusal = RefuseMissingOrSpecial(file_system, files, control)) return refusal;
  return RefuseShortSectorFile(files, control);
}

}  // namespace kx
