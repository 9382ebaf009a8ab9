/*
 * Tests whether the files a run needs are there and can be read and written, and words a reason
 * and a remedy for each that fails. Test handles one name: it resolves it, sets `error` to an
 * errno value (0 when it passed), and hands that to ReasonOf and RemedyOf. The Presence value
 * given with a name says where it was looked for, which picks the advice when the error alone does
 * not. TestRequiredFiles runs Test over a fixed list, then looks at the results together to tell a
 * wrong start directory from single missing files.
 */
#include "rules/presence_test.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/dos_error.h"
#include "files/dos_path.h"
#include "files/mount_modes.h"
#include "files/permissions.h"
#include "rules/night_journal.h"
#include "rules/run_access.h"

namespace kx {

namespace {

enum class Presence { kControl, kInStartDirectory, kUnderBbsPath, kUnderDataPath };

// The full path of `path` for a message, also when it or its directory is not there: the
// nearest directory that is there resolved, the rest joined to it as written.
std::string FullPath(FileSystem& files, const std::string& path) {
  // A canonical name that does not start with '/' counts as not found, so the caller goes on to
  // the parent directory.
  const auto absolute = [&files](const std::string& name) {
    std::optional<std::string> full = files.CanonicalName(name);
    return full && full->starts_with('/') ? full : std::nullopt;
  };
  if (auto whole = absolute(path)) return *whole;
  std::filesystem::path rest;
  std::filesystem::path at = std::filesystem::path(path).lexically_normal();
  // Moves one name at a time from `at` to the front of `rest`. For "/srv/bbs/data/x.log" with only
  // /srv/bbs there, the first round fails on /srv/bbs/data with `rest` "x.log"; the second finds
  // /srv/bbs with `rest` "data/x.log" and joins them. The parent of "/" is "/" itself, so `at`
  // never becomes empty for an absolute path; the bound ends the loop then.
  for (int depth = 0; depth < 64; ++depth) {
    // Joining to an empty `rest` would leave a slash at the end of the name.
    rest = rest.empty() ? at.filename() : at.filename() / rest;
    at = at.parent_path();
    const std::string directory = at.empty() ? "." : at.string();
    if (auto found = absolute(directory)) {
      return (std::filesystem::path(*found) / rest).lexically_normal().string();
    }
    // A relative path has run out of parents, and "." was the last directory to try.
    if (at.empty()) break;
  }
  // Under a directory this user may not search, the name stays as the control file joins it.
  return path;
}

// A name that only DOS can resolve: one with a drive letter, or one from the root of a DOS
// drive ("\BBSV6\"), which on Linux would be a directory under / that is not there.
bool LooksLikeDos(const std::string& name) {
  // "C:\X" and "\X" pass, "data\x" does not. The size is tested first so that name[1] exists.
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return drive || name.starts_with('\\');
}

// The text carries no full stop, since those who show it add ". " and the remedy after it.
std::string ReasonOf(int error, const std::string& user, const std::string& path,
                     FileSystem& files) {
  switch (error) {
    case 0:
      return "";
    case ENOENT: {
      const std::string parent = DirectoryOf(path);
      // Tells a wrong path from a wrong file name: a missing directory is named in the message.
      if (!FileExists(files, parent)) {
        return "missing, and so is its directory " + PrintableName(FullPath(files, parent));
      }
      return "missing";
    }
    case ENOTDIR:
      return "missing: a part of its path is not a directory";
    case EACCES:
    case EPERM:
      return "not readable and writable for user " + user;
    case EISDIR:
      return "a directory";
    case EROFS:
      return "on a read-only file system";
    default:
      return std::strerror(error);
  }
}

// Needs `error`, `name`, `path` and `absolute` of `test` already set. Errors of access, mount or
// file type have one answer wherever the file was looked for; the rest, such as a missing file,
// are answered by `where`.
std::string RemedyOf(FileSystem& files, const PresenceTest& test, Presence where, uid_t run_user,
                     const std::string& start_directory) {
  switch (test.error) {
    case EACCES:
    case EPERM:
      return AccessRemedy(files, test.path, test.absolute, run_user);
    case EROFS:
      return "Mount that file system for writing; kxkorvex changes the game's files in place.";
    case EISDIR:
      return "Put the file itself there, or name another in kxedit.";
    default:
      break;
  }
  std::string remedy;
  switch (where) {
    case Presence::kControl:
      remedy = "kxkorvex looked in " + start_directory +
               ". Name the control file that kxedit saved, or start kxkorvex in its directory.";
      break;
    case Presence::kInStartDirectory:
      remedy = "kxkorvex reads it from the directory it starts in, " + start_directory +
               "; it runs from the BBS directory: cd there first (in a cron line too).";
      break;
    case Presence::kUnderBbsPath:
      remedy = "Correct Path to BBS or the file's name in kxedit, or put the game's file there.";
      break;
    case Presence::kUnderDataPath:
      remedy =
          "Correct Path to Tradewars Data or the log's name in kxedit, or create the log (an "
          "empty file will do).";
      break;
  }
  // Reached only when the cause is none of those answered above. A name joined from a path setting
  // begins with that path, so a drive letter in the setting shows here.
  if (LooksLikeDos(test.name)) {
    remedy += " " + test.name +
              " is a DOS path, which cannot be found on Linux: change it with kxedit to a Linux "
              "path, relative to the BBS directory kxkorvex starts in (such as ./).";
  }
  return remedy;
}

PresenceTest Test(FileSystem& files, const std::string& name, const char* what, Presence where,
                  AccessJudge judge, uid_t run_user, const std::string& start_directory) {
  PresenceTest test;
  test.given = name;
  test.name = PrintableName(name);
  test.path = ResolveDosName(files, name);
  test.absolute = PrintableName(FullPath(files, test.path));
  test.what = what;
  // An open answers for the user of this process. When the run is judged as another user, the
  // answer has to be worked out from the file's status and that user's rights instead.
  if (judge == AccessJudge::kOpen) {
    test.error = ReadWriteOpenError(files, test.path);
  } else {
    const FileStatus status = InspectFile(files, test.path);
    if (!status.found()) {
      test.error = status.error;
    } else if (S_ISDIR(status.mode)) {
      test.error = EISDIR;
    } else if (!RunCanReadWrite(files, test.path, run_user)) {
      // As the open would say it: a read-only mount refuses every file on it alike.
      test.error = OnReadOnlyFileSystem(files, test.path) ? EROFS : EACCES;
    }
  }
  const std::string user = PrintableName(UserNameOf(run_user));
  test.reason = ReasonOf(test.error, user, test.path, files);
  if (test.error != 0) test.remedy = RemedyOf(files, test, where, run_user, start_directory);
  // Comes after RemedyOf because it replaces the remedy that call gave; the reason stays.
  if ((test.error == EACCES || test.error == EPERM) && ModesFromMount(files, test.path)) {
    // chmod cannot change what the mount gives every file.
    test.remedy = "The modes there come from the mount: mount it with uid= of user " + user +
                  " and umask=022, or run kxkorvex as the user it is mounted for.";
  }
  return test;
}

// Stays "." when the current directory cannot be resolved.
std::string StartDirectory(FileSystem& files) { return PrintableName(FullPath(files, ".")); }

}  // namespace

// Takes no ControlRecord, so it can be called before one has been read.
PresenceTest TestControlFile(FileSystem& files, const std::string& control_file, AccessJudge judge,
                             uid_t run_user) {
  return Test(files, control_file, "the control file", Presence::kControl, judge, run_user,
              StartDirectory(files));
}

std::vector<PresenceTest> TestRequiredFiles(FileSystem& files, const ControlRecord& c,
                                            AccessJudge judge, uid_t run_user) {
  const std::string start = StartDirectory(files);
  // The order matters: PreflightAnswer stops at the first failure in it, and the code below takes
  // the start screen and the bulletin template by their places 1 and 2. Path and name are joined
  // as they stand, so a path must bring its own separator: "/srv/bbs" and "X.DAT" would give
  // "/srv/bbsX.DAT".
  std::vector<PresenceTest> tests = {
      Test(files, c.BbsPath + c.SettingsFileName, "the game settings file", Presence::kUnderBbsPath,
           judge, run_user, start),
      Test(files, "KX.IBM", "the start screen", Presence::kInStartDirectory, judge, run_user,
           start),
      Test(files, "KXKORVEX.IBM", "the bulletin template", Presence::kInStartDirectory, judge,
           run_user, start),
      Test(files, c.DataPath + c.SysopLogName, "the sysop log", Presence::kUnderDataPath, judge,
           run_user, start),
      Test(files, c.DataPath + c.UserLogName, "the user log", Presence::kUnderDataPath, judge,
           run_user, start),
      Test(files, c.BbsPath + c.SectorFileName, "the sector file", Presence::kUnderBbsPath, judge,
           run_user, start),
  };
  // Started where the game's files are not: a relative name is missing, and so is the start
  // screen that lies beside the game in the BBS directory.
  const bool elsewhere = tests[1].error == ENOENT;
  for (PresenceTest& test : tests) {
    // The hint goes only to missing files with a relative name, since the start directory has no
    // bearing on an absolute one. The two files read from the start directory are passed over
    // because RemedyOf has already told them to cd there.
    if (!elsewhere || test.error != ENOENT || test.name.starts_with("/") ||
        test.what == tests[1].what || test.what == tests[2].what) {
      continue;
    }
    test.remedy += " kxkorvex looked in " + start +
                   ", where the game's files are not; it runs from the BBS directory: cd there "
                   "first (in a cron line too).";
  }
  return tests;
}

// Only for a test that failed: one that passed has no reason or remedy to put between the stops.
std::string PresenceNote(const PresenceTest& test) {
  return test.absolute + " (" + test.what + "): " + test.reason + ". " + test.remedy;
}

}  // namespace kx
