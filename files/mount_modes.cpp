#include "files/mount_modes.h"

#include <algorithm>
#include <string_view>

namespace kx {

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
