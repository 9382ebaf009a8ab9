/*
 * Judges a path by one shared test: when the caller owns the file the kernel is asked, otherwise
 * the owner's mode bits and then the mount flags decide.
 */
#include "common/run_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "common/file_system.h"

namespace kx {

namespace {

bool RunCan(FileSystem& files, const std::string& path, bool read) {
  struct stat status;
  if (files.Stat(path, status) != 0) return false;
  // A directory also needs search permission, without which no entry can be created or renamed in
  // it.
  const int wanted = (S_ISDIR(status.st_mode) ? W_OK | X_OK : W_OK) | (read ? R_OK : 0);
  if (status.st_uid == ::geteuid()) {
    return files.Access(path, wanted, AT_EACCESS) == 0;
  }
  // The run works as the tree's owner, not as this user: judge by the owner's bits.
  const mode_t owner_bits =
      (S_ISDIR(status.st_mode) ? S_IWUSR | S_IXUSR : S_IWUSR) | (read ? S_IRUSR : 0);
  if ((status.st_mode & owner_bits) != owner_bits) return false;
  struct statvfs volume;
  // If the volume cannot be queried, the mode bits alone decide.
  return files.StatVolume(path, volume) != 0 || (volume.f_flag & ST_RDONLY) == 0;
}

}  // namespace

bool RunCanWrite(FileSystem& files, const std::string& path) { return RunCan(files, path, false); }

bool RunCanReadWrite(FileSystem& files, const std::string& path) {
  return RunCan(files, path, true);
}

}  // namespace kx
