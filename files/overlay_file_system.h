// A file system that reads another one and keeps every change in memory: a run made through it
// behaves as on the disk, with the disk's answers to what it may do, and leaves the disk as it
// was. The dry run previews a night's run with it.
//
// Reads go to the files of the wrapped file system until a name is created, written, renamed,
// linked or removed; from then on that name lives in memory, with the content, permissions,
// owner and times the disk would have given it. An open file of the disk is read from the disk
// and copied into memory only when it is changed before its end; appends and truncations keep
// only what differs, so that a log of any size costs no more than the lines added to it.
//
// The rights are those of the disk: a change that the disk would refuse (a read-only disk, a
// file or folder this user may not write, a sticky folder, a change of owner) fails here with
// the errno the disk would give. A flush, a lock or a directory sync always succeeds: nothing
// else sees the files in memory.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/file_system.h"
#include "files/staged_file.h"

namespace kx {

class OverlayFileSystem final : public FileSystem {
 public:
  // `disk` is read and never changed; it must outlive the overlay. Relative names start from
  // the current directory as it is now.
  explicit OverlayFileSystem(FileSystem& disk);
  ~OverlayFileSystem() override;
  OverlayFileSystem(const OverlayFileSystem&) = delete;
  OverlayFileSystem& operator=(const OverlayFileSystem&) = delete;

  int OpenAt(int directory, const std::string& name, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, size_t size) override;
  ssize_t Write(int fd, const void* buffer, size_t size) override;
  int Sync(int fd) override;
  int SyncData(int fd) override;
  int WritePages(int fd) override;
  int Close(int fd) override;
  off_t Seek(int fd, off_t position) override;
  int Truncate(int fd, off_t size) override;
  int GetFlags(int fd) override;
  int SetFlags(int fd, int flags) override;
  int Lock(int fd, int operation) override;
  int SetMode(int fd, mode_t mode) override;
  int SetGroup(int fd, gid_t group) override;
  int SetOwner(int fd, uid_t owner, gid_t group) override;
  int StatOpen(int fd, struct stat& status) override;
  int Stat(const std::string& path, struct stat& status) override;
  int StatLink(const std::string& path, struct stat& status) override;
  int StatAt(int directory, const std::string& name, struct stat& status, int flags) override;
  int StatVolume(const std::string& path, struct statvfs& volume) override;
  int Access(const std::string& path, int mode, int flags) override;
  int RenameAt(int from_directory, const std::string& from, int to_directory,
               const std::string& to) override;
  int UnlinkAt(int directory, const std::string& name, int flags) override;
  int MakeDirectoryAt(int directory, const std::string& name, mode_t mode) override;
  int LinkAt(int from_directory, const std::string& from, int to_directory, const std::string& to,
             int flags) override;
  int ChangeMode(const std::string& path, mode_t mode) override;
  int LinkOpen(int fd, const std::string& path) override;
  std::optional<std::vector<std::string>> ListDirectory(const std::string& directory) override;
  std::optional<std::vector<std::string>> ListOpenDirectory(int fd) override;
  std::optional<std::string> RealPath(const std::string& path) override;
  std::optional<std::string> CanonicalName(const std::string& path) override;
  mode_t CreationMask() override;
  std::optional<std::string> MakeTemporaryDirectory(const std::string& pattern) override;
  int ChangeDirectory(const std::string& path) override;
  int ChangeDirectoryOpen(int fd) override;

  // The bytes held in memory now: the content of the files written, for the dry run's figures.
  uint64_t BytesHeld() const;

  // A name whose file differs from the disk's, as a commit of the run's changes needs it.
  struct Change {
    enum class Kind {
      kReplaced,  // a new file at `path` (over the disk's file, if one is there); its content is
                  // read through the overlay at `path`
      kInPlace,   // the disk's file at `path` written in place: the first `kept` bytes stay, and
                  // the overlay's bytes from `kept` on follow them (an append, a cut)
      kRemoved,   // the disk's file at `path` is gone
    } kind = Kind::kReplaced;
    std::string path;       // canonical absolute name
    struct stat status {};  // of the file as the run leaves it
    off_t kept = 0;
    // The disk's file at `path` as it was when the run first made, replaced or removed a file
    // there; nothing when there was none. A commit that finds the disk's file otherwise was
    // overtaken by another program.
    std::optional<FileAsRead> read;
  };
  // The changes the run made, by name; folders and names made and removed again are left out.
  std::vector<Change> Changes();

 private:
  // A file's content and status as the run sees it: the first `base_size` bytes of the disk's
  // file open at `base_fd` (-1 for none), then `tail`.
  struct Inode {
    struct stat status {};
    int base_fd = -1;
    off_t base_size = 0;
    int base_error = 0;  // why the disk's file could not be opened for reading, when it could not
    std::string tail;
    std::string disk_key;  // for a file of the disk: the name it was opened by
    off_t disk_size = 0;   //   and its size then
  };
  // A name the overlay decides on: a file or folder in memory, or a name removed.
  struct Entry {
    enum class Kind { kFile, kDirectory, kRemoved } kind = Kind::kRemoved;
    std::shared_ptr<Inode> inode;  // the file's, or the folder's status
    bool on_disk = false;          // a folder of the disk whose other names stay the disk's
  };
  // What a name stands for: nothing (`error` set), an entry of the overlay, or the disk's file.
  struct Found {
    int error = 0;
    const Entry* entry = nullptr;
    struct stat status {};
    bool directory() const { return error == 0 && S_ISDIR(status.st_mode); }
  };
  struct OpenFile {
    std::shared_ptr<Inode> inode;  // none for a folder or a passed-through file
    std::string key;               // the name it was opened by
    int disk_fd = -1;              // a FIFO or device: reads go to the disk
    int flags = 0;
    off_t offset = 0;
    bool directory = false;
  };

  // Sets errno to `error` and returns -1, as a failed call does.
  static int Fail(int error);
  // The folder that holds the name `key`.
  static std::string ParentOf(const std::string& key);
  // Marks `status` changed now: its content and status, or its status alone.
  static void Touch(struct stat& status, bool content);

  std::optional<std::string> Absolute(int directory, const std::string& name) const;
  std::string Canonical(const std::string& absolute, bool follow_last);
  Found Lookup(const std::string& key);
  int Resolve(int directory, const std::string& name, bool follow_last, std::string& key);
  std::shared_ptr<Inode> InodeOfDisk(const std::string& key, const struct stat& st);
  std::shared_ptr<Inode> DirectoryInode(const std::string& key, const Found& found);
  ssize_t ReadAt(Inode& inode, off_t offset, void* buffer, size_t size);
  int Materialize(Inode& inode);
  std::shared_ptr<Inode> TakeInode(const std::string& key, const Found& found);
  std::shared_ptr<Inode> NewInode(const struct stat& parent, mode_t type_and_mode);
  int MayChangeNamesIn(const std::string& directory_key, const Found& directory);
  int MayRemove(const std::string& directory_key, const Found& directory, const Found& entry);
  int Permitted(const std::string& key, const Found& found, int mode);
  std::optional<std::vector<std::string>> Names(const std::string& key);
  void NoteReplaced(const std::string& key, const Found& found);
  OpenFile* FileOf(int fd);
  int NewDescriptor(OpenFile file);

  FileSystem& disk_;
  std::string cwd_;
  std::map<std::string, Entry> names_;  // by canonical absolute name
  std::map<std::pair<dev_t, ino_t>, std::shared_ptr<Inode>> disk_inodes_;
  std::map<std::string, std::optional<FileAsRead>> first_read_;  // disk files as first replaced
  std::map<int, OpenFile> open_;
  int next_fd_ = 1 << 20;
  ino_t next_inode_ = static_cast<ino_t>(1) << 60;
};

}  // namespace kx
