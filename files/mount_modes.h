// Disks whose files get their modes from the mount (FAT, exFAT and the FUSE drivers for such
// disks), where chmod changes nothing: what to tell the owner who wants others kept out there,
// and the driver whose folders lose their files when renamed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "files/file_system.h"

namespace kx {

// Whether the file system that holds `path` gives every file its modes from mount options
// (FAT, exFAT and the FUSE drivers for such disks) instead of keeping them per file.
bool ModesFromMount(FileSystem& files, const std::string& path);

// What to do so that only the owner can change the folder or file `path`: "chmod go-w" where the
// file system keeps modes, the mount options where they come from the mount.
std::string KeepToOwnerAdvice(FileSystem& files, const std::string& path);

// Whether the mount that holds `path` is one whose driver loses the files of a folder it
// renames (fusefat, the FUSE driver for FAT), where a night's folder is never renamed; and what
// to do where a driver not known for it loses them all the same.
bool LosesRenamedFolders(FileSystem& files, const std::string& path);
std::string LosesRenamedFoldersAdvice();

}  // namespace kx
