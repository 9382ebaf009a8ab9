/*
 * Takes snapshots of files from stat results: both the open-file and the path form end in the same
 * conversion, so their identities compare field by field.
 */
#include "files/file_identity.h"

#include <sys/stat.h>

#include <cerrno>

#include "files/dos_error.h"
#include "files/file_system.h"

namespace kx {
namespace {

// Seconds and nanoseconds become one count, so 2 s and 5 ns give 2000000005.
int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

FileIdentity FileIdentity::Of(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim),
                      Nanoseconds(st.st_ctim)};
}

FileIdentity FileIdentity::Of(const DosFile& file) {
  struct stat st;
  if (file.files().StatOpen(file.fd(), st) != 0) ThrowFileError(errno, FileOp::kStat, file.path());
  return Of(st);
}

std::optional<FileIdentity> FileIdentity::OfPath(FileSystem& files, const std::string& path) {
  struct stat st;
  // Any failure of stat gives nothing, not only a missing file; errno still tells which.
  if (files.Stat(path, st) != 0) return std::nullopt;
  return Of(st);
}

}  // namespace kx
