/*
 * Judges from a file's status whether the maintenance run could write it, and words the advice
 * when it could not. RunCanWrite and RunCanReadWrite both go through RunCan, which asks the kernel
 * when the run's user is this process's effective user, and otherwise weighs mode bits, group
 * membership and the mount. Nothing is kept between calls, so an answer holds only for the moment
 * it was asked.
 */
#include "rules/run_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "files/dos_error.h"
#include "files/file_system.h"
#include "files/permissions.h"

namespace kx {

namespace {

// Whether `user` is a member of group `group`, as its primary group or a supplementary one.
bool InGroup(uid_t user, gid_t group) {
  const passwd* entry = ::getpwuid(user);
  if (entry == nullptr) return false;
  if (entry->pw_gid == group) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // Too small a buffer gives -1 and sets count to the number needed: for 70 groups the first call
  // fails, and the second has room for 70.
  if (::getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) == -1) {
    groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) == -1) return false;
  }
  // Cuts off the unused entries, which are zero and would otherwise make the user pass for a
  // member of group 0.
  groups.resize(static_cast<size_t>(count));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

bool RunCan(FileSystem& files, const std::string& path, bool read, uid_t run_user) {
  struct stat status;
  if (files.Stat(path, status) != 0) return false;
  const bool directory = S_ISDIR(status.st_mode);
  if (run_user == ::geteuid()) {
    // Creating or renaming an entry needs search permission on the directory besides write.
    // AT_EACCESS tests the effective ids, matching the comparison above.
    const int wanted = (directory ? W_OK | X_OK : W_OK) | (read ? R_OK : 0);
    return files.Access(path, wanted, AT_EACCESS) == 0;
  }
  // The run works as another user than this one: judge by the bits that apply to that user,
  // the owner's, the group's or everyone else's; root passes them all.
  if (run_user != 0) {
    // One octal digit of rwx: a directory to write needs 3, a file to read and write 6.
    const unsigned need = (directory ? 2u | 1u : 2u) | (read ? 4u : 0u);
    const bool in_group = status.st_uid != run_user && InGroup(run_user, status.st_gid);
    if (!ModeBitsPermit(status, run_user, in_group, need)) return false;
  }
  return !OnReadOnlyFileSystem(files, path);
}

}  // namespace

bool RunCanWrite(FileSystem& files, const std::string& path, uid_t run_user) {
  return RunCan(files, path, false, run_user);
}

bool RunCanReadWrite(FileSystem& files, const std::string& path, uid_t run_user) {
  return RunCan(files, path, true, run_user);
}

bool OnReadOnlyFileSystem(FileSystem& files, const std::string& path) {
  struct statvfs volume;
  // A failed StatVolume counts as not read-only, which leaves RunCan's answer to the mode bits.
  return files.StatVolume(path, volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
}

std::string AccessRemedy(FileSystem& files, const std::string& path, const std::string& absolute,
                         uid_t run_user) {
  const std::string user = PrintableName(UserNameOf(run_user));
  struct stat status;
  // Without a status no owner is known, so the chmod advice serves here too.
  if (files.Stat(path, status) != 0 || status.st_uid == run_user) {
    return "Give user " + user + " read and write access to it (chmod u+rw), or run kxkorvex " +
           "as the user who owns the game's files.";
  }
  const std::string owner = PrintableName(UserNameOf(status.st_uid));
  std::string remedy = "It belongs to user " + owner + ": give it to user " + user +
                       " (as root: chown " + user + " " + absolute + ")";
  if (status.st_uid != 0) remedy += ", or run kxkorvex as " + owner;
  return remedy + ".";
}

uid_t RunUserOf(FileSystem& files, const std::string& directory) {
  struct stat status;
  return files.Stat(directory, status) == 0 ? status.st_uid : ::geteuid();
}

}  // namespace kx
