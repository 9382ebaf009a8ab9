#include "files/permissions.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kx {

bool ModeBitsPermit(const struct stat& status, uid_t user, bool in_group, unsigned need) {
  unsigned bits = status.st_mode & 07;
  if (status.st_uid == user) {
    bits = (status.st_mode >> 6) & 07;
  } else if (in_group) {
    bits = (status.st_mode >> 3) & 07;
  }
  return (bits & need) == need;
}

std::vector<gid_t> ProcessGroups() {
  std::vector<gid_t> groups{::getegid()};
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> more(static_cast<size_t>(count));
    if (::getgroups(count, more.data()) == count)
      groups.insert(groups.end(), more.begin(), more.end());
  }
  return groups;
}

bool ProcessInGroup(gid_t group) {
  const std::vector<gid_t> groups = ProcessGroups();
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

std::string UserNameOf(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? std::string(entry->pw_name) : std::to_string(uid);
}

int ModePermits(const struct stat& status, int mode) {
  const bool directory = S_ISDIR(status.st_mode);
  if (::geteuid() == 0) {
    const bool executable = directory || (status.st_mode & 0111) != 0;
    return (mode & X_OK) != 0 && !executable ? EACCES : 0;
  }
  const unsigned need = ((mode & R_OK) != 0 ? 4u : 0u) | ((mode & W_OK) != 0 ? 2u : 0u) |
                        ((mode & X_OK) != 0 ? 1u : 0u);
  const bool in_group = status.st_uid != ::geteuid() && ProcessInGroup(status.st_gid);
  return ModeBitsPermit(status, ::geteuid(), in_group, need) ? 0 : EACCES;
}

bool MayChangeStatusOf(const struct stat& status) {
  return ::geteuid() == 0 || ::geteuid() == status.st_uid;
}

bool StickyFolderPermits(const struct stat& folder, const struct stat& entry) {
  const uid_t euid = ::geteuid();
  return (folder.st_mode & S_ISVTX) == 0 || euid == 0 || euid == entry.st_uid ||
         euid == folder.st_uid;
}

bool MayChangeOwnerOf(const struct stat& status, uid_t owner, gid_t group) {
  if (::geteuid() == 0) return true;
  const bool new_owner = owner != static_cast<uid_t>(-1) && owner != status.st_uid;
  const bool new_group = group != static_cast<gid_t>(-1) && group != status.st_gid;
  return !new_owner && MayChangeStatusOf(status) && (!new_group || ProcessInGroup(group));
}

}  // namespace kx
