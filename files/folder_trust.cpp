/*
 * Judges from mode bits and the system's account lists who can write a file, and picks advice by
 * the type of mount it lies on. OthersMayWrite asks GroupIsPrivateTo only when the group bit is
 * what matters, because that check may walk every account. The mount half works from the type name
 * alone and never looks at the file's modes.
 */
#include "files/folder_trust.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace kx {

bool GroupIsPrivateTo(gid_t gid, uid_t user) {
  const passwd* owner = ::getpwuid(user);
  if (owner == nullptr) return false;
  // Copied because later account lookups may reuse the storage that `owner` points to.
  const std::string name = owner->pw_name;
  const struct group* entry = ::getgrgid(gid);
  if (entry == nullptr) return false;
  for (char** member = entry->gr_mem; *member != nullptr; ++member) {
    if (name != *member) return false;
  }
  bool private_group = true;
  ::setpwent();
  // An account's own group is recorded in its passwd entry and often not in the group's member
  // list, so an empty list alone does not prove the group private.
  while (const passwd* account = ::getpwent()) {
    if (account->pw_gid == gid && account->pw_uid != user) {
      private_group = false;
      break;
    }
  }
  ::endpwent();
  return private_group;
}

bool OthersMayWrite(const struct stat& st) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  // Mode 0664 gives false when the group is private to the owner and true otherwise.
  return (st.st_mode & S_IWGRP) != 0 && !GroupIsPrivateTo(st.st_gid, st.st_uid);
}

bool LosesRenamedFolders(FileSystem& files, const std::string& path) {
  return files.MountType(path) == "fuse.fusefat";
}

std::string LosesRenamedFoldersAdvice() {
  return "Mount the disk with the kernel's vfat driver (mount -t vfat -o uid=,gid=,umask=022), "
         "or keep the game's tree on another file system.";
}

bool ModesFromMount(FileSystem& files, const std::string& path) {
  const std::string type = files.MountType(path);
  // fuseblk is a FUSE driver on a block device: exfat-fuse and ntfs-3g, both taking their
  // modes from uid=, gid= and umask=.
  static constexpr std::string_view kTypes[] = {"vfat",         "msdos",      "exfat",
                                                "fuse.fusefat", "fuse.exfat", "fuseblk"};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

std::string KeepToOwnerAdvice(FileSystem& files, const std::string& path) {
  if (ModesFromMount(files, path)) {
    return "the modes there come from the mount: mount it with umask=022, or with gid= of a "
           "group of your own";
  }
  return "chmod go-w";
}

}  // namespace kx
