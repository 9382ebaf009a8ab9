// Reading a game file for the report. Every file is opened for reading only and without
// waiting: a FIFO, a device or a directory where a game file should be is refused at once, so
// that the report never blocks on a pipe nobody writes nor reads a device without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx {

// A file the report will not read: a name that leads to something other than a regular file,
// or a file far larger than any game file. `what()` says what it is and what to do, e.g.
// "bbs/ZIZAR.CFG is a FIFO, not a regular file: ...".
class RefusedFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FileContent {
  std::vector<uint8_t> bytes;  // the first bytes of the file, at most the limit asked for
  int64_t size = 0;            // the file's whole size
};

// Reads up to `limit` bytes from the start of the regular file `path` (a host path), and its
// size. Throws DosError when it cannot be opened or read (ENOENT gives kFileNotFound), and
// RefusedFile when the name leads to anything but a regular file.
FileContent ReadRegularFile(const std::string& path, size_t limit);

// What a name leads to, without opening it: "a directory", "a FIFO", "a device", ... or an
// empty text for a regular file or a name that leads nowhere.
std::string KindOfSpecialFile(const std::string& path);

}  // namespace kx
