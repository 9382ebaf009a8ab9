// A file system for tests: the machine's own, on a scratch directory, that traces the calls it is
// given and, on cue, fails one of them with a chosen errno or "crashes" after a chosen change of
// the disk, leaving the files as a kill at that moment would. It does for code in the test's own
// process what the fault shim does for a program run in a child process.
//
// In its power-loss mode the crash (or a PowerCut() called after a run that ended) leaves the
// files as a power cut at that moment would instead: only what was flushed stays. The model:
//   - The tree as it is when the fake is made is on the disk.
//   - A file's data is on the disk as it was at its last fsync or fdatasync (a sync_file_range,
//     WritePages, flushes nothing that lasts); a file created since and never flushed is empty.
//   - A directory's entries (name -> inode) are on the disk as they were at the directory's
//     last fsync. A name made since (create, link, LinkOpen of an unnamed file, rename to it,
//     mkdir) goes at the cut; a name taken away since (unlink, rename from it, rmdir) comes back,
//     leading to the inode it led to then; a rename not flushed leaves the old name on the old
//     file. A directory's entries and a file's data are flushed apart: a flushed file under a
//     name that was not flushed is lost, and a flushed name leads to a file as it was at its own
//     last flush.
// The fake keeps that disk state only for what the run touches: a directory's entries from the
// first change in it, a file's data from its first write. It keeps every file that loses a name
// alive by a hard link in a holding folder beside its directory, so that the cut gives the old
// name back its own inode (device, inode number and modification time as they were); the cut
// links, renames and rewrites in place only the names and files that differ. Two things a real
// disk would give back the fake cannot: the change time (ctime) of a file whose names or data the
// cut puts back, which no program can set, and a removed directory's inode (it is made anew).
// Changes the code makes without the fake (a direct system call) count as flushed.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files/file_system.h"

namespace kx::test {

// Thrown by FaultyFileSystem at the change after which the program is to stop as if killed. It
// derives from nothing, so that no handler of the programs (which catch DosError, Refusal or
// std::exception) takes it for an error of their own.
struct SimulatedCrash {};

// One traced call: its kind ('+' changes the disk, '-' does not, '!' failed on purpose), the
// call and the path. The calls are those the fault shim names: "open", "read", "fsync" (any
// flush of a file) are '-'; "create", "write", "truncate", "link", "rename", "unlink" and
// "mkdir" (which the shim does not watch) are '+'. A call on a descriptor is traced by the path
// it was opened by (an unnamed O_TMPFILE file by its directory's), so the inode tells the files.
// The fault shim's trace fills neither of the last two fields.
struct TraceLine {
  char kind;
  std::string op;
  std::string path;
  // A rename's new name; what a link or LinkOpen names again; "pages" for an fsync that only
  // writes the pages out (WritePages), which flushes nothing.
  std::string second = {};
  ino_t inode = 0;  // the file written, flushed, renamed or linked; 0 when not traced
};

// What a FaultyFileSystem does to the code that uses it: fail one call, or crash after a change.
struct FaultPlan {
  std::string fail_op;  // "open", "read", "write", "fsync" or "rename"; empty for none
  int fail_at = 0;      // the call of `fail_op` that fails, from 1
  int fail_errno = EIO;
  int crash_after = 0;      // the change after which SimulatedCrash is thrown; 0 for none
  bool torn = false;        // that change, when it is a write, writes only half
  bool power_loss = false;  // the crash is a power cut: what was not flushed is lost
  // With power_loss: every change of a name reaches the disk at once, as on a file system that
  // journals its names in order, while a file's data still lasts only once flushed.
  bool names_at_once = false;
  // Nonzero: the fake plays a disk that keeps no Unix modes, owners or hard links (FAT, exFAT):
  // every change of mode or owner fails with this errno (ENOSYS as fusefat, EPERM as the
  // kernel's vfat), a hard link with EPERM, an unnamed file (O_TMPFILE) with EOPNOTSUPP; every
  // file and folder shows mode 0755, and the mount's type is "fuseblk".
  int modes_errno = 0;
  // With modes_errno: the fake plays fusefat, the FUSE driver for FAT, whose mount's type is
  // "fuse.fusefat" and which loses the files of a folder it renames.
  bool fusefat = false;
  // Called after each change with its trace line, as another program would act at that moment.
  std::function<void(const TraceLine&)> after_change = {};
  // Called before each open with the path opened, likewise.
  std::function<void(const std::string&)> before_open = {};
};

class FaultyFileSystem final : public FileSystem {
 public:
  // Relative paths are taken from `directory` (an absolute path) instead of the current
  // directory, so that runs on several trees can go on at once, one per thread.
  explicit FaultyFileSystem(std::string directory, FaultPlan plan = {});
  ~FaultyFileSystem() override;

  const std::vector<TraceLine>& trace() const { return trace_; }
  // The path of the call that failed on purpose; empty when none did.
  const std::string& failed_path() const { return failed_path_; }
  // Whether the crash came. After it every call but close fails with EIO and changes nothing,
  // as nothing more happens after a kill.
  bool crashed() const { return crashed_; }

  // Power-loss mode only: puts the tree back to what is on the disk (see above), as the crash
  // does in that mode. After it the tree as it then is counts as flushed. Throws
  // std::logic_error outside that mode, or when the tree cannot be put back.
  void PowerCut();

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
  // Moves the fake's own current directory (the one relative paths start from), not the
  // process's.
  int ChangeDirectory(const std::string& path) override;
  int ChangeDirectoryOpen(int fd) override;
  std::string MountType(const std::string& path) override;

 private:
  // On a disk without modes (FaultPlan::modes_errno): fails the call with `error`.
  bool WithoutModes(int error);
  // On such a disk: the modes of `status` (filled when `result` is 0) as the mount gives them.
  int AsMounted(int result, struct stat& status) const;
  std::string At(const std::string& path) const;
  // `name` in the directory open at `directory`: as traced, and as given to the real call.
  std::string Named(int directory, const std::string& name) const;
  std::string RealName(int directory, const std::string& name) const;
  const std::string& PathOf(int fd) const;
  // Whether the process is past its crash: then the call fails with EIO, and throws unless it
  // may come from a destructor (close, unlink), which must not throw.
  bool Dead(bool may_throw = true);
  // Counts a call of `op`; whether it is the one to fail (errno is then set).
  bool Fails(const std::string& op, const std::string& path);
  // Records a change made; at the chosen one, crashes.
  void Changed(const std::string& op, const std::string& path, bool may_throw = true,
               const std::string& second = "", ino_t inode = 0);
  static ino_t InodeOf(int fd);
  bool IsCrashPoint() const;

  // The disk state of the power-loss mode (all paths real and absolute).
  using Key = std::pair<dev_t, ino_t>;
  struct Node {
    Key key;
    bool directory = false;
    mode_t mode = 0;
  };
  using Entries = std::map<std::string, Node>;
  struct DirectoryState {
    std::string path;  // where it is now
    Entries flushed;   // its entries at its last fsync, or when first changed
  };
  struct FileState {
    std::string data;  // at its last flush, or when first written
    struct timespec modified {};
    std::string path;  // where it was when first written, to find it at the cut
  };
  bool Modelled() const { return plan_.power_loss && !crashed_; }
  // The real path of the directory that holds `name` in the directory open at `directory`, and
  // the entry's name in it.
  std::pair<std::string, std::string> Split(int directory, const std::string& name) const;
  Entries List(const std::string& path) const;
  void NoteDirectory(const std::string& path);
  void NoteFile(int fd);
  void NoteFileAt(const std::string& path);
  void NoteNewFile(int fd);
  void NoteSync(int fd);
  void Hold(const std::string& path);
  void MovedDirectory(const std::string& from, const std::string& to);
  void Rebuild(const std::string& path, const Key& key);
  void PlaceDirectory(const std::string& path, const Node& node);
  void Evict(const std::string& path, const Node& node);
  std::string HoldingFolder();

  std::string directory_;
  FaultPlan plan_;
  std::vector<TraceLine> trace_;
  std::map<int, std::string> paths_;  // open descriptor -> the path it was opened by
  std::string failed_path_;
  int op_calls_ = 0;
  int changes_ = 0;
  bool crashed_ = false;
  std::map<Key, DirectoryState> directories_;
  std::map<Key, FileState> files_;
  std::map<Key, std::string> held_;  // inode -> its link in the holding folder
  std::string holding_;              // the holding folder, once made
  int evicted_ = 0;
};

}  // namespace kx::test
