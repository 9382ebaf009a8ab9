// A folder the programs keep files of their own in, opened once and worked on through its
// descriptor: a name in it is looked up in that folder, whatever is renamed above it meanwhile,
// and a link where the folder or a file in it should be is refused, never followed.
#pragma once

#include <fcntl.h>

#include <optional>
#include <string>
#include <vector>

#include "files/dos_file.h"
#include "files/file_system.h"

namespace kx {

class Directory {
 public:
  // Opens the folder `name` in `parent` (an open folder, or AT_FDCWD), reported as `path`.
  // Nothing when there is none; a link or anything but a folder at the name is refused with
  // DOS error 5, any other failure throws DosError.
  static std::optional<Directory> Open(FileSystem& files, int parent, const std::string& name,
                                       const std::string& path);
  static std::optional<Directory> Open(FileSystem& files, const std::string& path) {
    return Open(files, AT_FDCWD, path, path);
  }

  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The file system the folder was opened through.
  FileSystem& files() const { return *files_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

  // Flushes the folder, so that the names made, renamed or removed in it reach the disk.
  void Sync() const;
  // The names in the folder, "." and ".." left out.
  std::vector<std::string> Names() const;
  // The folder `name` in this one, as Open does.
  std::optional<Directory> Folder(const std::string& name) const {
    return Open(*files_, fd_, name, PathOf(name));
  }

  // Opens the regular file `name` in the folder, a link at the name refused; nothing when it is
  // not there.
  std::optional<DosFile> OpenFile(const std::string& name, bool write) const;
  // Creates `name` anew, exclusively, for this user only (0600). A failure, and the file's own
  // later ones, name `shown_as` when given (the file a staged one becomes).
  DosFile CreateFile(const std::string& name, const std::string& shown_as = "") const;
  // Removes the file `name`; a missing one is not an error.
  void RemoveFile(const std::string& name) const;
  // Removes the folder `name` and the files in it; a missing one is not an error.
  void RemoveFolder(const std::string& name) const;
  // Makes the folder `name` (0700); false when the name is taken.
  bool MakeFolder(const std::string& name) const;
  void Rename(const std::string& from, const std::string& to) const;

 private:
  Directory(FileSystem& files, int fd, std::string path)
      : files_(&files), fd_(fd), path_(std::move(path)) {}

  FileSystem* files_;
  int fd_;
  std::string path_;
};

}  // namespace kx
