// Reading a game file for the report: opened for reading only, never written, and refused at
// once when the name leads to a FIFO, a device or a directory, so that the report never waits
// on a pipe nobody writes nor reads a device without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/dos_error.h"
#include "files/file_system.h"

namespace kx {

struct FileContent {
  std::vector<uint8_t> bytes;  // the first bytes of the file, at most the limit asked for
  int64_t size = 0;            // the file's whole size when it was opened
};

// Reads up to `limit` bytes from the start of the regular file `path` (a host path), and its
// size. Throws DosError when it cannot be opened or read: kFileNotFound when it is not there,
// kAccessDenied with the reason when the name leads to anything but a regular file.
FileContent ReadRegularFile(FileSystem& files, const std::string& path, size_t limit);

// Whether `error`, thrown by ReadRegularFile, says that the file or a folder on its way is not
// there.
bool IsMissingFile(const DosError& error);

}  // namespace kx
