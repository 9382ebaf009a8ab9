// The overlay's names: where each name leads (the disk, a file or folder in memory, or nothing),
// the rights to change them, and the changes a commit takes from them. Its open files and their
// content are in overlay_open_files.cpp.
#include "files/overlay_file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <set>

#include "files/permissions.h"

namespace kx {

int OverlayFileSystem::Fail(int error) {
  errno = error;
  return -1;
}

// Keys start with '/' and have no trailing slash, so "/a/b" gives "/a" and "/a" gives "/". The
// root is its own parent, so a loop that climbs with this must stop at "/" by itself.
std::string OverlayFileSystem::ParentOf(const std::string& key) {
  const size_t cut = key.rfind('/');
  return cut == 0 || cut == std::string::npos ? "/" : key.substr(0, cut);
}

void OverlayFileSystem::Touch(struct stat& status, bool content) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (content) status.st_mtim = now;
  status.st_ctim = now;
}

OverlayFileSystem::OverlayFileSystem(FileSystem& disk)
    : disk_(disk), cwd_(disk.RealPath(".").value_or("/")) {}

OverlayFileSystem::~OverlayFileSystem() {
  // Several names and open files can share one inode, so the inodes are gathered in a set first
  // and each base_fd is closed once. Names removed and open folders put a null in the set, which
  // the last loop skips.
  std::set<Inode*> inodes;
  for (auto& [key, entry] : names_) inodes.insert(entry.inode.get());
  for (auto& [id, inode] : disk_inodes_) inodes.insert(inode.get());
  for (auto& [fd, file] : open_) {
    inodes.insert(file.inode.get());
    if (file.disk_fd >= 0) disk_.Close(file.disk_fd);
  }
  for (Inode* inode : inodes) {
    if (inode != nullptr && inode->base_fd >= 0) disk_.Close(inode->base_fd);
  }
}

uint64_t OverlayFileSystem::BytesHeld() const {
  // The set counts a file with two names, or a name and an open descriptor, once. Only tails are
  // summed: a log of 17 bytes cut to 16 and then given 8 more counts as 8, as its first 16 are
  // still read from the disk.
  std::set<const Inode*> inodes;
  for (const auto& [key, entry] : names_) inodes.insert(entry.inode.get());
  for (const auto& [id, inode] : disk_inodes_) inodes.insert(inode.get());
  for (const auto& [fd, file] : open_) inodes.insert(file.inode.get());
  uint64_t bytes = 0;
  for (const Inode* inode : inodes) bytes += inode != nullptr ? inode->tail.size() : 0;
  return bytes;
}

// Joins text only and looks nothing up. The result may hold "//", "." or "..", for instance when
// the current directory is "/"; Canonical takes them out. An absolute name is returned before
// `directory` is looked at, so a bad descriptor does no harm there.
std::optional<std::string> OverlayFileSystem::Absolute(int directory,
                                                       const std::string& name) const {
  if (name.empty()) {
    errno = ENOENT;
    return std::nullopt;
  }
  if (name[0] == '/') return name;
  if (directory == AT_FDCWD) return cwd_ + "/" + name;
  const auto found = open_.find(directory);
  if (found == open_.end() || !found->second.directory) {
    errno = found == open_.end() ? EBADF : ENOTDIR;
    return std::nullopt;
  }
  // An open folder is known by the key it was opened with, so names relative to it are looked up
  // under that key.
  return found->second.key + "/" + name;
}

// The name `absolute` stands for, with "." and ".." taken out and every link of the disk on the
// way resolved (the last part's only when `follow_last`): one key for all names of a file.
std::string OverlayFileSystem::Canonical(const std::string& absolute, bool follow_last) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= absolute.size();) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string part = absolute.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  std::string result;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "..") {
      // ".." is applied to the name resolved so far, not to the text, as the kernel does: if /a/b
      // is a link to /x/y, then /a/b/../c becomes /x/c and not /a/c. At the root `result` is
      // empty, rfind gives npos, and min keeps it empty.
      result = result.substr(0, std::min(result.size(), result.rfind('/')));
      continue;
    }
    const std::string candidate = result + "/" + parts[i];
    const bool last = i + 1 == parts.size();
    struct stat st;
    // A part is kept as written when it is the last and must not be followed, when the overlay has
    // its own entry for it (which hides a link the disk may have there), or when the disk has no
    // link of that name. A missing part is no error here; Lookup finds that out later.
    if ((last && !follow_last) || names_.count(candidate) != 0 ||
        disk_.StatLink(candidate, st) != 0 || !S_ISLNK(st.st_mode)) {
      result = candidate;
      continue;
    }
    const std::optional<std::string> target = disk_.RealPath(candidate);
    // The root is held as an empty string so that the next part gives "/x" and not "//x". A link
    // that leads nowhere stays under its own name, and callers that follow links recognise it by
    // its S_IFLNK status.
    result = target ? (*target == "/" ? "" : *target) : candidate;
  }
  return result.empty() ? "/" : result;
}

// Returns an error number, or 0 with `key` set, and not -1 as the public calls do; callers hand
// the number to Fail. Success says nothing about whether the name exists.
int OverlayFileSystem::Resolve(int directory, const std::string& name, bool follow_last,
                               std::string& key) {
  const std::optional<std::string> absolute = Absolute(directory, name);
  if (!absolute) return errno;
  key = Canonical(*absolute, follow_last);
  return 0;
}

OverlayFileSystem::Found OverlayFileSystem::Lookup(const std::string& key) {
  Found found;
  bool only_in_memory = false;
  // Ancestors are checked before the name itself, from the top down: for /a/b/c first /a, then
  // /a/b. Without this the disk would still answer for a file below a folder that the run removed
  // or replaced.
  for (size_t at = key.find('/', 1); at != std::string::npos; at = key.find('/', at + 1)) {
    const auto ancestor = names_.find(key.substr(0, at));
    if (ancestor == names_.end()) continue;
    switch (ancestor->second.kind) {
      case Entry::Kind::kRemoved:
        found.error = ENOENT;
        return found;
      case Entry::Kind::kFile:
        found.error = ENOTDIR;
        return found;
      case Entry::Kind::kDirectory:
        // Below a folder made in memory, only names the overlay holds exist. The disk may have a
        // folder of the same name, removed earlier in the run, and its content must not show
        // through again.
        if (!ancestor->second.on_disk) only_in_memory = true;
        break;
    }
  }
  if (const auto entry = names_.find(key); entry != names_.end()) {
    if (entry->second.kind == Entry::Kind::kRemoved) {
      found.error = ENOENT;
    } else {
      // This points into the map, so it survives the adding of other names but not the erasing of
      // this one. The status beside it is a copy: a change has to be made in the inode, and a
      // Found taken earlier will not show it.
      found.entry = &entry->second;
      found.status = entry->second.inode->status;
    }
    return found;
  }
  if (only_in_memory) {
    found.error = ENOENT;
  } else if (disk_.StatLink(key, found.status) != 0) {
    found.error = errno;
  } else if (S_ISREG(found.status.st_mode)) {
    // A disk file opened or changed in place may have no entry in names_, only an inode filed by
    // device and number. Its status is taken from there, so a new size shows under each of its
    // hard links. `entry` stays null, so its rights are still asked of the disk.
    const auto inode = disk_inodes_.find({found.status.st_dev, found.status.st_ino});
    if (inode != disk_inodes_.end()) found.status = inode->second->status;
  }
  return found;
}

// The file of the disk with `st` as the overlay keeps it: the same one for all its names.
std::shared_ptr<OverlayFileSystem::Inode> OverlayFileSystem::InodeOfDisk(const std::string& key,
                                                                         const struct stat& st) {
  // The lookup makes an empty slot when there is none, and the reference lets the new inode be
  // filled into it. As the key is device and number, a second hard link to the file finds the same
  // inode, and disk_key stays the name that came first.
  std::shared_ptr<Inode>& inode = disk_inodes_[{st.st_dev, st.st_ino}];
  if (inode) return inode;
  inode = std::make_shared<Inode>();
  inode->status = st;
  inode->base_size = st.st_size;
  // disk_key and disk_size keep the starting point, while base_size may shrink later. Changes
  // compares them to tell whether the file was written in place.
  inode->disk_key = key;
  inode->disk_size = st.st_size;
  // The descriptor stays open until the overlay is destroyed, so the original bytes can be read
  // even after the file has lost its name. O_NOFOLLOW and O_NONBLOCK guard against a link or a
  // FIFO having taken the name since it was looked up.
  inode->base_fd =
      disk_.OpenAt(AT_FDCWD, key, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  // Not a failure yet: a file this user may not read can still be renamed or linked, so the reason
  // is only kept.
  if (inode->base_fd < 0) inode->base_error = errno;
  return inode;
}

std::shared_ptr<OverlayFileSystem::Inode> OverlayFileSystem::TakeInode(const std::string& key,
                                                                       const Found& found) {
  if (found.entry != nullptr) return found.entry->inode;
  return InodeOfDisk(key, found.status);
}

// The status of the folder `key` as the overlay keeps it, made an entry of the overlay so that
// a change to it shows.
std::shared_ptr<OverlayFileSystem::Inode> OverlayFileSystem::DirectoryInode(const std::string& key,
                                                                            const Found& found) {
  if (found.entry != nullptr) return found.entry->inode;
  Entry& entry = names_[key];
  entry.kind = Entry::Kind::kDirectory;
  // Marks the folder as the disk's, so that Lookup and Names go on asking the disk for the names
  // in it. With false, everything in it would seem to vanish as soon as its mode was changed.
  entry.on_disk = true;
  entry.inode = std::make_shared<Inode>();
  entry.inode->status = found.status;
  return entry.inode;
}

std::shared_ptr<OverlayFileSystem::Inode> OverlayFileSystem::NewInode(const struct stat& parent,
                                                                      mode_t type_and_mode) {
  auto inode = std::make_shared<Inode>();
  struct stat& st = inode->status;
  // The new file gets the device of its folder, because RenameAt, LinkAt and LinkOpen compare
  // devices and would otherwise answer EXDEV.
  st.st_dev = parent.st_dev;
  // The numbers count up from 2^60, far above those a disk normally hands out, so that a file in
  // memory is not taken for one of the disk's.
  st.st_ino = next_inode_++;
  st.st_mode = type_and_mode;
  st.st_nlink = S_ISDIR(type_and_mode) ? 2 : 1;
  st.st_uid = ::geteuid();
  // In a folder with the set-group-ID bit, new files take the folder's group instead of the
  // process's, and new folders also inherit the bit, as on Linux.
  st.st_gid = (parent.st_mode & S_ISGID) != 0 ? parent.st_gid : ::getegid();
  if (S_ISDIR(type_and_mode) && (parent.st_mode & S_ISGID) != 0) st.st_mode |= S_ISGID;
  st.st_blksize = 4096;
  Touch(st, true);
  st.st_atim = st.st_mtim;
  return inode;
}

// Whether `mode` is permitted on the file `key`: the disk's own answer for a file of the disk
// (a read-only disk, access lists and root's rights among it), the permission bits and the
// disk's read-only flag for one in memory.
int OverlayFileSystem::Permitted(const std::string& key, const Found& found, int mode) {
  if (found.entry == nullptr) return disk_.Access(key, mode, AT_EACCESS) == 0 ? 0 : errno;
  if ((mode & W_OK) != 0) {
    struct statvfs volume;
    // Checked before the permission bits, since even root cannot write to a read-only disk.
    // StatVolume finds the volume for names that exist only in memory.
    if (StatVolume(key, volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) return EROFS;
  }
  return ModePermits(found.status, mode);
}

// Returns an error number or 0. An error from looking up the folder is passed on unchanged, so a
// missing parent gives ENOENT and a file in its place gives ENOTDIR.
int OverlayFileSystem::MayChangeNamesIn(const std::string& directory_key, const Found& directory) {
  if (directory.error != 0) return directory.error;
  if (!directory.directory()) return ENOTDIR;
  return Permitted(directory_key, directory, W_OK | X_OK);
}

int OverlayFileSystem::MayRemove(const std::string& directory_key, const Found& directory,
                                 const Found& entry) {
  if (const int error = MayChangeNamesIn(directory_key, directory)) return error;
  return StickyFolderPermits(directory.status, entry.status) ? 0 : EPERM;
}

// Notes how the disk's name `key` (`found`) stands as the run first puts a file of its own, or
// none, there: its file, or that there was none. Only a plain file is read: a FIFO would block.
void OverlayFileSystem::NoteReplaced(const std::string& key, const Found& found) {
  // The first note stands. A name unlinked and then created again comes here a second time with
  // `found.error` set, and would otherwise overwrite the record of the disk's file with "none".
  if (found.entry != nullptr || first_read_.count(key) != 0) return;
  if (found.error != 0) {
    first_read_[key] = std::nullopt;
  } else if (S_ISREG(found.status.st_mode)) {
    first_read_[key] = FileAsItIs(disk_, key);
  }
}

std::vector<OverlayFileSystem::Change> OverlayFileSystem::Changes() {
  std::vector<Change> changes;
  // A name first taken where the disk had no plain file: none.
  const auto read_of = [&](const std::string& key) -> std::optional<FileAsRead> {
    const auto found = first_read_.find(key);
    return found != first_read_.end() ? found->second : std::nullopt;
  };
  const auto changed_in_place = [](const Inode& inode) {
    // A cut leaves base_size below disk_size and an append leaves a tail. For a log of 17 bytes
    // cut to 16 and given 8 more, both hold, and the change is reported with 16 bytes kept.
    return inode.base_size != inode.disk_size || !inode.tail.empty();
  };
  for (const auto& [key, entry] : names_) {
    struct stat disk;
    const bool on_disk = disk_.StatLink(key, disk) == 0;
    if (entry.kind == Entry::Kind::kRemoved) {
      // The disk is asked again now: a name that was made and removed within the run is not there,
      // so there is nothing for a commit to remove.
      if (on_disk && !S_ISDIR(disk.st_mode)) {
        changes.push_back({Change::Kind::kRemoved, key, disk, 0, read_of(key)});
      }
    } else if (entry.kind == Entry::Kind::kFile) {
      const Inode& inode = *entry.inode;
      // The name still holds, or holds again after being renamed away and back, the disk's own
      // file, so only new content counts. Any other file under this name, whether made, linked or
      // renamed here, replaces what the disk has.
      if (inode.disk_key == key) {
        if (changed_in_place(inode)) {
          changes.push_back({Change::Kind::kInPlace, key, inode.status, inode.base_size, {}});
        }
      } else {
        changes.push_back({Change::Kind::kReplaced, key, inode.status, 0, read_of(key)});
      }
    }
  }
  for (const auto& [id, inode] : disk_inodes_) {
    // These are disk files written without their name ever becoming an entry. One whose disk_key
    // is in names_ was dealt with in the loop above and would be reported twice.
    if (names_.count(inode->disk_key) != 0 || !changed_in_place(*inode)) continue;
    changes.push_back(
        {Change::Kind::kInPlace, inode->disk_key, inode->status, inode->base_size, {}});
  }
  return changes;
}

int OverlayFileSystem::StatAt(int directory, const std::string& name, struct stat& status,
                              int flags) {
  const bool follow = (flags & AT_SYMLINK_NOFOLLOW) == 0;
  std::string key;
  if (const int error = Resolve(directory, name, follow, key)) return Fail(error);
  const Found found = Lookup(key);
  if (found.error != 0) return Fail(found.error);
  if (follow && S_ISLNK(found.status.st_mode)) return Fail(ENOENT);  // a link that leads nowhere
  status = found.status;
  return 0;
}

int OverlayFileSystem::Stat(const std::string& path, struct stat& status) {
  return StatAt(AT_FDCWD, path, status, 0);
}

int OverlayFileSystem::StatLink(const std::string& path, struct stat& status) {
  return StatAt(AT_FDCWD, path, status, AT_SYMLINK_NOFOLLOW);
}

int OverlayFileSystem::StatVolume(const std::string& path, struct statvfs& volume) {
  std::string key;
  if (const int error = Resolve(AT_FDCWD, path, true, key)) return Fail(error);
  // A folder made in memory lies on the disk of the nearest folder of the disk above it.
  for (;;) {
    const auto entry = names_.find(key);
    struct stat st;
    // An entry that is not the disk's own is passed over even when the disk has something of that
    // name, and the search goes on in the folder above.
    if ((entry == names_.end() || entry->second.on_disk) && disk_.StatLink(key, st) == 0) break;
    if (key == "/") break;
    key = ParentOf(key);
  }
  return disk_.StatVolume(key, volume);
}

int OverlayFileSystem::Access(const std::string& path, int mode, int flags) {
  std::string key;
  if (const int error = Resolve(AT_FDCWD, path, true, key)) return Fail(error);
  const Found found = Lookup(key);
  if (found.error != 0) return Fail(found.error);
  // The disk answers with the caller's `flags` and sets errno itself, so its result is returned as
  // it is.
  if (found.entry == nullptr) return disk_.Access(key, mode, flags);
  if (mode == F_OK) return 0;
  const int error = Permitted(key, found, mode);
  return error == 0 ? 0 : Fail(error);
}

int OverlayFileSystem::RenameAt(int from_directory, const std::string& from, int to_directory,
                                const std::string& to) {
  std::string from_key, to_key;
  if (const int error = Resolve(from_directory, from, false, from_key)) return Fail(error);
  if (const int error = Resolve(to_directory, to, false, to_key)) return Fail(error);
  const Found source = Lookup(from_key);
  if (source.error != 0) return Fail(source.error);
  const Found target = Lookup(to_key);
  const Found from_parent = Lookup(ParentOf(from_key));
  const Found to_parent = Lookup(ParentOf(to_key));
  // Taking a name away needs write and search rights on its folder and must satisfy the sticky
  // bit. The target needs the same if it exists, because it is displaced; otherwise the right to
  // add a name is enough.
  if (const int error = MayRemove(ParentOf(from_key), from_parent, source)) return Fail(error);
  if (target.error == 0) {
    if (const int error = MayRemove(ParentOf(to_key), to_parent, target)) return Fail(error);
  } else if (const int error = MayChangeNamesIn(ParentOf(to_key), to_parent)) {
    return Fail(error);
  }
  if (from_key == to_key) return 0;
  if (from_parent.status.st_dev != to_parent.status.st_dev) return Fail(EXDEV);
  NoteReplaced(to_key, target);
  // A folder cannot move into itself. The slash matters: /d/t may become /d/tx, but not /d/t/x.
  // The check also keeps the moved names out of the range that the loop below erases.
  if (to_key.starts_with(from_key + "/")) return Fail(EINVAL);
  if (source.directory()) {
    // Only a folder made in memory moves with what it holds; the disk's folders stay put.
    if (source.entry == nullptr || source.entry->on_disk) return Fail(EXDEV);
    if (target.error == 0) {
      if (!target.directory()) return Fail(ENOTDIR);
      if (Names(to_key).value_or(std::vector<std::string>{}).size() > 2) return Fail(ENOTEMPTY);
    }
    const std::string prefix = from_key + "/";
    std::vector<std::pair<std::string, Entry>> moved;
    // The map is sorted, so all names below the folder lie together from `prefix` on. They are
    // taken out first and put back afterwards: when /d/t becomes /d/u, /d/t/x/y becomes /d/u/x/y.
    // Removals noted below the folder move along with the rest.
    for (auto at = names_.lower_bound(prefix); at != names_.end() && at->first.starts_with(prefix);
         at = names_.erase(at)) {
      moved.emplace_back(to_key + "/" + at->first.substr(prefix.size()), std::move(at->second));
    }
    names_[to_key] = names_[from_key];
    for (auto& [key, entry] : moved) names_[key] = std::move(entry);
  } else {
    if (S_ISLNK(source.status.st_mode) || !S_ISREG(source.status.st_mode)) return Fail(EXDEV);
    if (target.directory()) return Fail(EISDIR);
    names_[to_key] = Entry{Entry::Kind::kFile, TakeInode(from_key, source), false};
  }
  // A default Entry is a removal. Erasing the entry instead would let a disk file of the old name
  // show again. It also hides everything below a moved folder, as Lookup stops at a removed
  // ancestor.
  names_[from_key] = Entry{};
  Touch(names_[to_key].inode->status, false);
  return 0;
}

int OverlayFileSystem::UnlinkAt(int directory, const std::string& name, int flags) {
  std::string key;
  if (const int error = Resolve(directory, name, false, key)) return Fail(error);
  const Found found = Lookup(key);
  if (found.error != 0) return Fail(found.error);
  if (const int error = MayRemove(ParentOf(key), Lookup(ParentOf(key)), found)) {
    return Fail(error);
  }
  if ((flags & AT_REMOVEDIR) != 0) {
    if (!found.directory()) return Fail(ENOTDIR);
    const std::optional<std::vector<std::string>> names = Names(key);
    // Names has already set errno, for instance when the folder may not be read.
    if (!names) return -1;
    // The list includes "." and "..", so an empty folder has two names.
    if (names->size() > 2) return Fail(ENOTEMPTY);
  } else if (found.directory()) {
    return Fail(EISDIR);
  } else if (found.entry != nullptr && found.entry->inode->status.st_nlink > 0) {
    --found.entry->inode->status.st_nlink;
  }
  NoteReplaced(key, found);
  names_[key] = Entry{};
  return 0;
}

int OverlayFileSystem::MakeDirectoryAt(int directory, const std::string& name, mode_t mode) {
  std::string key;
  if (const int error = Resolve(directory, name, false, key)) return Fail(error);
  const Found found = Lookup(key);
  if (found.error == 0) return Fail(EEXIST);
  if (found.error != ENOENT) return Fail(found.error);
  const Found parent = Lookup(ParentOf(key));
  if (const int error = MayChangeNamesIn(ParentOf(key), parent)) return Fail(error);
  const std::string prefix = key + "/";
  for (auto at = names_.lower_bound(prefix); at != names_.end() && at->first.starts_with(prefix);) {
    at = names_.erase(at);
  }
  // `on_disk` is false, so the folder starts empty even if the disk has one of that name that was
  // removed. The mask works as in mkdir: 0777 under a mask of 022 gives 0755.
  names_[key] =
      Entry{Entry::Kind::kDirectory,
            NewInode(parent.status, S_IFDIR | (mode & 07777 & ~disk_.CreationMask())), false};
  return 0;
}

int OverlayFileSystem::LinkAt(int from_directory, const std::string& from, int to_directory,
                              const std::string& to, int flags) {
  std::string from_key, to_key;
  if (const int error = Resolve(from_directory, from, (flags & AT_SYMLINK_FOLLOW) != 0, from_key)) {
    return Fail(error);
  }
  if (const int error = Resolve(to_directory, to, false, to_key)) return Fail(error);
  const Found source = Lookup(from_key);
  if (source.error != 0) return Fail(source.error);
  if (source.directory()) return Fail(EPERM);
  if (!S_ISREG(source.status.st_mode)) return Fail(EXDEV);
  const Found target = Lookup(to_key);
  if (target.error == 0) return Fail(EEXIST);
  const Found parent = Lookup(ParentOf(to_key));
  if (const int error = MayChangeNamesIn(ParentOf(to_key), parent)) return Fail(error);
  if (parent.status.st_dev != source.status.st_dev) return Fail(EXDEV);
  // Another user's file is linked only by someone who may read and write it.
  if (::geteuid() != 0 && ::geteuid() != source.status.st_uid &&
      Permitted(from_key, source, R_OK | W_OK) != 0) {
    return Fail(EPERM);
  }
  // Both names share one inode from here on, so writing through either shows under both. For a
  // disk file the source needs no entry of its own, since Lookup finds the inode by device and
  // number.
  std::shared_ptr<Inode> inode = TakeInode(from_key, source);
  ++inode->status.st_nlink;
  Touch(inode->status, false);
  NoteReplaced(to_key, target);
  names_[to_key] = Entry{Entry::Kind::kFile, inode, false};
  return 0;
}

int OverlayFileSystem::ChangeMode(const std::string& path, mode_t mode) {
  std::string key;
  if (const int error = Resolve(AT_FDCWD, path, true, key)) return Fail(error);
  const Found found = Lookup(key);
  if (found.error != 0) return Fail(found.error);
  if (!found.directory() && !S_ISREG(found.status.st_mode)) return Fail(EPERM);
  if (!MayChangeStatusOf(found.status)) return Fail(EPERM);
  // A folder must become an entry to carry its new status, while a file's status lives in its
  // inode, which Lookup finds without an entry.
  std::shared_ptr<Inode> inode =
      found.directory() ? DirectoryInode(key, found) : TakeInode(key, found);
  // Only the permission bits are replaced; the type bits must stay, as every S_ISDIR and S_ISREG
  // test depends on them.
  inode->status.st_mode = (inode->status.st_mode & S_IFMT) | (mode & 07777);
  Touch(inode->status, false);
  return 0;
}

int OverlayFileSystem::LinkOpen(int fd, const std::string& path) {
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return -1;
  // Only a file whose content the overlay keeps can be given a name. Folders and files passed
  // through to the disk have no inode here to share.
  if (file->directory || file->disk_fd >= 0) return Fail(EXDEV);
  std::string key;
  if (const int error = Resolve(AT_FDCWD, path, false, key)) return Fail(error);
  const Found target = Lookup(key);
  if (target.error == 0) return Fail(EEXIST);
  const Found parent = Lookup(ParentOf(key));
  if (const int error = MayChangeNamesIn(ParentOf(key), parent)) return Fail(error);
  if (parent.status.st_dev != file->inode->status.st_dev) return Fail(EXDEV);
  ++file->inode->status.st_nlink;
  Touch(file->inode->status, false);
  NoteReplaced(key, target);
  // The name shares the open file's inode, so what is written through `fd` afterwards shows under
  // the name too.
  names_[key] = Entry{Entry::Kind::kFile, file->inode, false};
  return 0;
}

std::optional<std::vector<std::string>> OverlayFileSystem::Names(const std::string& key) {
  const Found found = Lookup(key);
  if (found.error != 0 || !found.directory()) {
    errno = found.error != 0 ? found.error : ENOTDIR;
    return std::nullopt;
  }
  if (const int error = Permitted(key, found, R_OK)) {
    errno = error;
    return std::nullopt;
  }
  // The set merges the disk's list with the overlay's without duplicates and returns the names
  // sorted. The overlay's entries come second because they decide: they add names or take the
  // disk's away.
  std::set<std::string> names = {".", ".."};
  if (found.entry == nullptr || found.entry->on_disk) {
    const std::optional<std::vector<std::string>> listed = disk_.ListDirectory(key);
    if (!listed) return std::nullopt;
    names.insert(listed->begin(), listed->end());
  }
  // With the closing slash, listing /a/b does not pick up /a/bc. The root already ends in one.
  const std::string prefix = key == "/" ? "/" : key + "/";
  for (auto at = names_.lower_bound(prefix); at != names_.end() && at->first.starts_with(prefix);
       ++at) {
    const std::string name = at->first.substr(prefix.size());
    // The range also holds names further down, such as /a/b/c when /a is listed; only direct
    // children belong in the result.
    if (name.find('/') != std::string::npos) continue;
    if (at->second.kind == Entry::Kind::kRemoved) {
      names.erase(name);
    } else {
      names.insert(name);
    }
  }
  return std::vector<std::string>(names.begin(), names.end());
}

std::optional<std::vector<std::string>> OverlayFileSystem::ListDirectory(
    const std::string& directory) {
  std::string key;
  if (const int error = Resolve(AT_FDCWD, directory, true, key)) {
    errno = error;
    return std::nullopt;
  }
  return Names(key);
}

std::optional<std::string> OverlayFileSystem::RealPath(const std::string& path) {
  std::string key;
  if (const int error = Resolve(AT_FDCWD, path, true, key)) {
    errno = error;
    return std::nullopt;
  }
  // Resolving also succeeds for names that do not exist, so the lookup is what makes a missing
  // file or a link that leads nowhere fail here. CanonicalName leaves it out and so can name a
  // file yet to be made.
  const Found found = Lookup(key);
  if (found.error != 0 || S_ISLNK(found.status.st_mode)) {
    errno = found.error != 0 ? found.error : ENOENT;
    return std::nullopt;
  }
  return key;
}

std::optional<std::string> OverlayFileSystem::CanonicalName(const std::string& path) {
  std::string key;
  if (Resolve(AT_FDCWD, path, true, key) != 0) return std::nullopt;
  return key;
}

mode_t OverlayFileSystem::CreationMask() { return disk_.CreationMask(); }

std::optional<std::string> OverlayFileSystem::MakeTemporaryDirectory(const std::string& pattern) {
  if (!pattern.ends_with("XXXXXX")) {
    errno = EINVAL;
    return std::nullopt;
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char suffix[8];
    // Six digits and the closing zero fit in the 8 bytes. The counter is the one for inode numbers
    // and moves on at each attempt, so no two of the 1000 attempts try the same name. In a fresh
    // overlay it stands at 2^60, which gives "846976".
    std::snprintf(suffix, sizeof suffix, "%06d", static_cast<int>(next_inode_++ % 1000000));
    const std::string name = pattern.substr(0, pattern.size() - 6) + suffix;
    if (MakeDirectoryAt(AT_FDCWD, name, 0700) == 0) return name;
    // Only a name already taken is worth another attempt; a missing parent or a refused right
    // would fail the same way each time.
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

int OverlayFileSystem::ChangeDirectory(const std::string& path) {
  std::string key;
  if (const int error = Resolve(AT_FDCWD, path, true, key)) return Fail(error);
  const Found found = Lookup(key);
  if (found.error != 0) return Fail(found.error);
  if (!found.directory()) return Fail(ENOTDIR);
  if (const int error = Permitted(key, found, X_OK)) return Fail(error);
  // Only the overlay's own current directory moves; the process stays where it is.
  cwd_ = key;
  return 0;
}

}  // namespace kx
