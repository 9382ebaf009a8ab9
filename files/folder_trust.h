// Who besides a file's owner can change it, and what to tell the owner who wants that to stop.
// Group write counts as others only when the group has someone else in it: a private group
// (the usual one per user, with umask 002) is the owner alone. On FAT, exFAT and the like the
// modes are not the files' own but the mount's, so the advice names the mount options.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "files/file_system.h"

namespace kx {

// Whether the group `gid` holds no one but `user`: no member other than the user is listed
// for it, and no other account has it as its own group. Read from the accounts the system's
// name service lists; a group that cannot be found is not private.
bool GroupIsPrivateTo(gid_t gid, uid_t user);

// Whether a user other than the owner of `st` (and root) may write it: everyone may, or a group
// that is not private to the owner may.
bool OthersMayWrite(const struct stat& st);

// Whether the file system that holds `path` gives every file its modes from mount options
// (FAT, exFAT and the FUSE drivers for such disks) instead of keeping them per file.
bool ModesFromMount(FileSystem& files, const std::string& path);

// What to do so that only the owner can change the folder or file `path`: "chmod go-w" where the
// file system keeps modes, the mount options where they come from the mount.
std::string KeepToOwnerAdvice(FileSystem& files, const std::string& path);

// Whether the mount that holds `path` is one whose driver loses the files of a folder it
// renames (fusefat, the FUSE driver for FAT), where no night can be committed; and what to do.
bool LosesRenamedFolders(FileSystem& files, const std::string& path);
std::string LosesRenamedFoldersAdvice();

}  // namespace kx
