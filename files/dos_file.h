// Binary file access for both programs: every failure becomes a DosError that names the
// operation and the file. Paths are host paths (see ResolveDosName). The system calls go through
// the FileSystem each call is given, so that a test can stand in for the disk.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "files/file_system.h"

namespace kx {

// What a name or an open file leads to: its kind, identity and size.
struct FileStatus {
  int error = 0;  // errno of the failed look-up (ENOENT: no such file); 0 when found
  mode_t mode = 0;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;

  bool found() const { return error == 0; }
  bool regular() const { return found() && S_ISREG(mode); }
  // Whether both name one existing file (same device and inode).
  bool SameFileAs(const FileStatus& other) const {
    return found() && other.found() && device == other.device && inode == other.inode;
  }
};

// An open file. Owns its descriptor; closing it in the destructor ignores errors, so call
// Close() where a failed close must be reported.
class DosFile {
 public:
  // Open an existing regular file, for reading only or for reading and writing. Neither waits
  // on a FIFO or a device: a name that leads to anything but a regular file is refused with
  // DOS error 5 (access denied), its report saying what the name leads to.
  static DosFile OpenRead(FileSystem& files, const std::string& path);
  static DosFile OpenReadWrite(FileSystem& files, const std::string& path);
  // The same for reading and writing, every write landing at the end whoever else writes.
  static DosFile OpenAppend(FileSystem& files, const std::string& path);
  // Created anew or emptied, for files outside the game's tree; a link at `path` is not
  // followed but refused. Game files are rewritten through StagedFile.
  static DosFile Create(FileSystem& files, const std::string& path);
  // A new file at `path`, made exclusively, that only its owner may read or write; nothing when
  // the name is taken (by a file or a link, which is not followed).
  static std::optional<DosFile> CreateExclusive(FileSystem& files, const std::string& path);
  // An unnamed file in `directory` (O_TMPFILE) that only its owner may read or write, reported
  // in errors as `name`; nothing when the file system has no unnamed files.
  static std::optional<DosFile> CreateUnnamed(FileSystem& files, const std::string& directory,
                                              const std::string& name);

  // Takes over `fd`, an open regular file, reported in errors as `path`.
  static DosFile Adopt(FileSystem& files, int fd, std::string path) {
    return DosFile(files, fd, std::move(path));
  }

  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();

  // Reads up to `size` bytes; fewer only at the end of the file. Retries on EINTR.
  size_t Read(void* buffer, size_t size);
  // Reads exactly `size` bytes; a short read is a disk read error.
  void ReadExact(void* buffer, size_t size);
  // Reads from here to the end of the file, `limit` bytes at the most.
  std::string ReadUpTo(size_t limit = SIZE_MAX);
  // Writes all `size` bytes; a full disk is a disk write error.
  void Write(const void* buffer, size_t size);
  // Flushes the file's data to the disk.
  void Sync();
  void Close();

  int64_t Size() const;
  void Seek(int64_t position);
  void Truncate(int64_t size);

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Reports of failed operations name `name` from now on: the file a staging file becomes.
  void ReportAs(std::string name) { path_ = std::move(name); }
  // The file system the file was opened through.
  FileSystem& files() const { return *files_; }

 private:
  DosFile(FileSystem& files, int fd, std::string path)
      : files_(&files), fd_(fd), path_(std::move(path)) {}

  FileSystem* files_;
  int fd_;
  std::string path_;
};

// The presence test: whether `path` can be opened for reading and writing. Opens and closes the
// file at once without waiting on a FIFO or a device, and never fails. A FIFO or a device that
// can be opened so passes; the opens above refuse it.
bool CanOpenReadWrite(FileSystem& files, const std::string& path);
// The same test for reading only, for the commands that only read.
bool CanOpenRead(FileSystem& files, const std::string& path);
// The same test, telling why it failed: the errno of the open, or 0 when it succeeded.
int ReadWriteOpenError(FileSystem& files, const std::string& path);

// Looks `path` up without opening it, so that a FIFO or a device at the name is not touched.
FileStatus InspectFile(FileSystem& files, const std::string& path);
// The same for the name itself: a link at the name is not followed.
FileStatus InspectLink(FileSystem& files, const std::string& path);

// The absolute name that `path` stands for, every link on the way resolved, the one at the
// name itself too unless `keep_last_link`. Parts that are not there are kept as written.
std::string AbsoluteName(FileSystem& files, const std::string& path, bool keep_last_link);

// "a directory", "a FIFO", "a character device" and so on, for messages.
const char* FileKindName(mode_t mode);

bool FileExists(FileSystem& files, const std::string& path);

// Whether both paths name the same existing file (same device and inode).
bool SameFile(FileSystem& files, const std::string& a, const std::string& b);

void RenameFile(FileSystem& files, const std::string& from, const std::string& to);
void RemoveFile(FileSystem& files, const std::string& path);
// Removes `path` when it exists; a missing file is not an error.
void RemoveFileIfExists(FileSystem& files, const std::string& path);

// The directory part of a host path: "." for a bare name.
std::string DirectoryOf(const std::string& path);
// The name after the last slash of a host path: the whole of a bare name.
std::string BaseNameOf(const std::string& path);

// Flushes the directory that holds `path`, so that a rename in it reaches the disk.
void SyncDirectoryOf(FileSystem& files, const std::string& path);

// The bytes of the file at `path` from `from` on, `limit` of them at the most; read only.
std::string ReadFilePart(FileSystem& files, const std::string& path, int64_t from,
                         size_t limit = SIZE_MAX);

}  // namespace kx
