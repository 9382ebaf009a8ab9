/*
 * Reads the start of a file into memory and tells a missing file from other errors.
 */
#include "report/read_only_file.h"

#include <algorithm>

#include "files/dos_file.h"

namespace kx {

FileContent ReadRegularFile(FileSystem& files, const std::string& path, size_t limit) {
  DosFile file = DosFile::OpenRead(files, path);
  FileContent content;
  content.size = file.Size();
  content.bytes.resize(static_cast<size_t>(std::clamp<int64_t>(content.size, 0, limit)));
  // Read may return fewer bytes than asked for, so bytes is cut to what arrived while size stays
  // as opened.
  content.bytes.resize(file.Read(content.bytes.data(), content.bytes.size()));
  file.Close();
  return content;
}

bool IsMissingFile(const DosError& error) {
  return error.code() == kFileNotFound || error.code() == kPathNotFound;
}

}  // namespace kx
