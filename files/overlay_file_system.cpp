#include "files/overlay_file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "rules/run_access.h"

namespace kx {
namespace {

int Fail(int error) {
  errno = error;
  return -1;
}

std::string ParentOf(const std::string& key) {
  const size_t cut = key.rfind('/');
  return cut == 0 || cut == std::string::npos ? "/" : key.substr(0, cut);
}

void Touch(struct stat& status, bool content) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (content) status.st_mtim = now;
  status.st_ctim = now;
}

// Whether the effective user may `mode` (R_OK, W_OK, X_OK) a file of `status`, as the kernel
// decides from its permission bits.
int ModePermits(const struct stat& status, int mode) {
  const bool directory = S_ISDIR(status.st_mode);
  if (::geteuid() == 0) {
    const bool executable = directory || (status.st_mode & 0111) != 0;
    return (mode & X_OK) != 0 && !executable ? EACCES : 0;
  }
  const unsigned need = ((mode & R_OK) != 0 ? 4u : 0u) | ((mode & W_OK) != 0 ? 2u : 0u) |
                        ((mode & X_OK) != 0 ? 1u : 0u);
  const bool in_group = status.st_uid != ::geteuid() && ProcessInGroup(status.st_gid);
  return ModeBitsPermit(status, ::geteuid(), in_group, need) ? 0 : EACCES;
}

bool MayChangeStatusOf(const struct stat& status) {
  return ::geteuid() == 0 || ::geteuid() == status.st_uid;
}

}  // namespace

OverlayFileSystem::OverlayFileSystem(FileSystem& disk)
    : disk_(disk), cwd_(disk.RealPath(".").value_or("/")) {}

OverlayFileSystem::~OverlayFileSystem() {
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
  std::set<const Inode*> inodes;
  for (const auto& [key, entry] : names_) inodes.insert(entry.inode.get());
  for (const auto& [id, inode] : disk_inodes_) inodes.insert(inode.get());
  for (const auto& [fd, file] : open_) inodes.insert(file.inode.get());
  uint64_t bytes = 0;
  for (const Inode* inode : inodes) bytes += inode != nullptr ? inode->tail.size() : 0;
  return bytes;
}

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
      result = result.substr(0, std::min(result.size(), result.rfind('/')));
      continue;
    }
    const std::string candidate = result + "/" + parts[i];
    const bool last = i + 1 == parts.size();
    struct stat st;
    if ((last && !follow_last) || names_.count(candidate) != 0 ||
        disk_.StatLink(candidate, st) != 0 || !S_ISLNK(st.st_mode)) {
      result = candidate;
      continue;
    }
    const std::optional<std::string> target = disk_.RealPath(candidate);
    result = target ? (*target == "/" ? "" : *target) : candidate;
  }
  return result.empty() ? "/" : result;
}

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
        if (!ancestor->second.on_disk) only_in_memory = true;
        break;
    }
  }
  if (const auto entry = names_.find(key); entry != names_.end()) {
    if (entry->second.kind == Entry::Kind::kRemoved) {
      found.error = ENOENT;
    } else {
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
    const auto inode = disk_inodes_.find({found.status.st_dev, found.status.st_ino});
    if (inode != disk_inodes_.end()) found.status = inode->second->status;
  }
  return found;
}

// The file of the disk with `st` as the overlay keeps it: the same one for all its names.
std::shared_ptr<OverlayFileSystem::Inode> OverlayFileSystem::InodeOfDisk(const std::string& key,
                                                                         const struct stat& st) {
  std::shared_ptr<Inode>& inode = disk_inodes_[{st.st_dev, st.st_ino}];
  if (inode) return inode;
  inode = std::make_shared<Inode>();
  inode->status = st;
  inode->base_size = st.st_size;
  inode->disk_key = key;
  inode->disk_size = st.st_size;
  inode->base_fd =
      disk_.OpenAt(AT_FDCWD, key, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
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
  entry.on_disk = true;
  entry.inode = std::make_shared<Inode>();
  entry.inode->status = found.status;
  return entry.inode;
}

std::shared_ptr<OverlayFileSystem::Inode> OverlayFileSystem::NewInode(const struct stat& parent,
                                                                      mode_t type_and_mode) {
  auto inode = std::make_shared<Inode>();
  struct stat& st = inode->status;
  st.st_dev = parent.st_dev;
  st.st_ino = next_inode_++;
  st.st_mode = type_and_mode;
  st.st_nlink = S_ISDIR(type_and_mode) ? 2 : 1;
  st.st_uid = ::geteuid();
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
    if (StatVolume(key, volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) return EROFS;
  }
  return ModePermits(found.status, mode);
}

int OverlayFileSystem::MayChangeNamesIn(const std::string& directory_key, const Found& directory) {
  if (directory.error != 0) return directory.error;
  if (!directory.directory()) return ENOTDIR;
  return Permitted(directory_key, directory, W_OK | X_OK);
}

int OverlayFileSystem::MayRemove(const std::string& directory_key, const Found& directory,
                                 const Found& entry) {
  if (const int error = MayChangeNamesIn(directory_key, directory)) return error;
  // In a sticky folder only a name's owner, the folder's owner and root may remove it.
  const uid_t euid = ::geteuid();
  if ((directory.status.st_mode & S_ISVTX) != 0 && euid != 0 && euid != entry.status.st_uid &&
      euid != directory.status.st_uid) {
    return EPERM;
  }
  return 0;
}

// Notes how the disk's name `key` (`found`) stands as the run first puts a file of its own, or
// none, there: its file, or that there was none. Only a plain file is read: a FIFO would block.
void OverlayFileSystem::NoteReplaced(const std::string& key, const Found& found) {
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
    return inode.base_size != inode.disk_size || !inode.tail.empty();
  };
  for (const auto& [key, entry] : names_) {
    struct stat disk;
    const bool on_disk = disk_.StatLink(key, disk) == 0;
    if (entry.kind == Entry::Kind::kRemoved) {
      if (on_disk && !S_ISDIR(disk.st_mode)) {
        changes.push_back({Change::Kind::kRemoved, key, disk, 0, read_of(key)});
      }
    } else if (entry.kind == Entry::Kind::kFile) {
      const Inode& inode = *entry.inode;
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
    if (names_.count(inode->disk_key) != 0 || !changed_in_place(*inode)) continue;
    changes.push_back(
        {Change::Kind::kInPlace, inode->disk_key, inode->status, inode->base_size, {}});
  }
  return changes;
}

OverlayFileSystem::OpenFile* OverlayFileSystem::FileOf(int fd) {
  const auto found = open_.find(fd);
  if (found != open_.end()) return &found->second;
  errno = EBADF;
  return nullptr;
}

int OverlayFileSystem::NewDescriptor(OpenFile file) {
  const int fd = next_fd_++;
  open_.emplace(fd, std::move(file));
  return fd;
}

int OverlayFileSystem::OpenAt(int directory, const std::string& name, int flags, mode_t mode) {
  const int access = flags & O_ACCMODE;
  const int kept_flags = flags & (O_ACCMODE | O_APPEND | O_NONBLOCK);
  const mode_t created_mode = mode & 07777 & ~disk_.CreationMask();
  std::string key;
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    if (const int error = Resolve(directory, name, true, key)) return Fail(error);
    const Found folder = Lookup(key);
    if (folder.error != 0) return Fail(folder.error);
    if (!folder.directory()) return Fail(ENOTDIR);
    if (access == O_RDONLY) return Fail(EINVAL);
    if (const int error = Permitted(key, folder, W_OK | X_OK)) return Fail(error);
    std::shared_ptr<Inode> inode = NewInode(folder.status, S_IFREG | created_mode);
    inode->status.st_nlink = 0;
    return NewDescriptor({inode, key, -1, kept_flags, 0, false});
  }
  const bool exclusive = (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0;
  if (const int error = Resolve(directory, name, (flags & O_NOFOLLOW) == 0 && !exclusive, key)) {
    return Fail(error);
  }
  const Found found = Lookup(key);
  if (found.error == ENOENT && (flags & O_CREAT) != 0) {
    const std::string parent = ParentOf(key);
    const Found folder = Lookup(parent);
    if (folder.error != 0) return Fail(folder.error);
    if (!folder.directory()) return Fail(ENOTDIR);
    if (const int error = Permitted(parent, folder, W_OK | X_OK)) return Fail(error);
    std::shared_ptr<Inode> inode = NewInode(folder.status, S_IFREG | created_mode);
    NoteReplaced(key, found);
    names_[key] = Entry{Entry::Kind::kFile, inode, false};
    return NewDescriptor({inode, key, -1, kept_flags, 0, false});
  }
  if (found.error != 0) return Fail(found.error);
  if (exclusive) return Fail(EEXIST);
  const mode_t type = found.status.st_mode & S_IFMT;
  if (type == S_IFLNK) return Fail(ELOOP);
  if ((flags & O_DIRECTORY) != 0 && type != S_IFDIR) return Fail(ENOTDIR);
  const bool truncates = (flags & O_TRUNC) != 0 && access != O_RDONLY;
  if (type == S_IFDIR) {
    if (access != O_RDONLY) return Fail(EISDIR);
    if (const int error = Permitted(key, found, R_OK)) return Fail(error);
    return NewDescriptor({nullptr, key, -1, kept_flags, 0, true});
  }
  const int need = access == O_RDONLY ? R_OK : access == O_WRONLY ? W_OK : R_OK | W_OK;
  if (const int error = Permitted(key, found, need)) return Fail(error);
  if (type != S_IFREG) {
    // A FIFO or a device: opened for reading only, so that nothing is ever sent to it.
    const int fd = disk_.OpenAt(
        AT_FDCWD, key, O_RDONLY | O_NOFOLLOW | (flags & (O_NONBLOCK | O_NOCTTY | O_CLOEXEC)), 0);
    if (fd < 0) return -1;
    return NewDescriptor({nullptr, key, fd, kept_flags, 0, false});
  }
  std::shared_ptr<Inode> inode = TakeInode(key, found);
  if (inode->base_fd < 0 && inode->base_size > 0 && access != O_WRONLY) {
    return Fail(inode->base_error != 0 ? inode->base_error : EACCES);
  }
  if (truncates) {
    inode->base_size = 0;
    inode->tail.clear();
    inode->status.st_size = 0;
    Touch(inode->status, true);
  }
  return NewDescriptor({inode, key, -1, kept_flags, 0, false});
}

ssize_t OverlayFileSystem::ReadAt(Inode& inode, off_t offset, void* buffer, size_t size) {
  const off_t total = inode.base_size + static_cast<off_t>(inode.tail.size());
  if (offset >= total) return 0;
  size = std::min(size, static_cast<size_t>(total - offset));
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  if (offset < inode.base_size) {
    if (inode.base_fd < 0) return Fail(inode.base_error != 0 ? inode.base_error : EIO);
    const size_t wanted = std::min(size, static_cast<size_t>(inode.base_size - offset));
    if (disk_.Seek(inode.base_fd, offset) < 0) return -1;
    const ssize_t got = RetryInterrupted([&] { return disk_.Read(inode.base_fd, out, wanted); });
    if (got < 0) return -1;
    done = static_cast<size_t>(got);
    // Done with the part on the disk, or the disk's file is shorter now.
    if (done == size || done < wanted) return static_cast<ssize_t>(done);
  }
  const size_t from = static_cast<size_t>(offset) + done - static_cast<size_t>(inode.base_size);
  const size_t rest = std::min(size - done, inode.tail.size() - from);
  std::memcpy(out + done, inode.tail.data() + from, rest);
  return static_cast<ssize_t>(done + rest);
}

// Takes the part still read from the disk into memory, before a change inside it.
int OverlayFileSystem::Materialize(Inode& inode) {
  if (inode.base_size == 0) return 0;
  std::string content(static_cast<size_t>(inode.base_size), '\0');
  for (size_t done = 0; done < content.size();) {
    const ssize_t got =
        ReadAt(inode, static_cast<off_t>(done), content.data() + done, content.size() - done);
    if (got < 0) return -1;
    if (got == 0) {
      content.resize(done);
      break;
    }
    done += static_cast<size_t>(got);
  }
  inode.tail = content + inode.tail;
  inode.base_size = 0;
  if (inode.base_fd >= 0) disk_.Close(inode.base_fd);
  inode.base_fd = -1;
  return 0;
}

ssize_t OverlayFileSystem::Read(int fd, void* buffer, size_t size) {
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return -1;
  if (file->directory) return Fail(EISDIR);
  if (file->disk_fd >= 0) return disk_.Read(file->disk_fd, buffer, size);
  if ((file->flags & O_ACCMODE) == O_WRONLY) return Fail(EBADF);
  const ssize_t got = ReadAt(*file->inode, file->offset, buffer, size);
  if (got > 0) file->offset += got;
  return got;
}

ssize_t OverlayFileSystem::Write(int fd, const void* buffer, size_t size) {
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return -1;
  if (file->directory || file->disk_fd >= 0 || (file->flags & O_ACCMODE) == O_RDONLY) {
    return Fail(EBADF);
  }
  Inode& inode = *file->inode;
  const off_t size_now = inode.base_size + static_cast<off_t>(inode.tail.size());
  if ((file->flags & O_APPEND) != 0) file->offset = size_now;
  if (file->offset < inode.base_size && Materialize(inode) != 0) return -1;
  const size_t at = static_cast<size_t>(file->offset - inode.base_size);
  if (inode.tail.size() < at + size) inode.tail.resize(at + size);
  std::memcpy(inode.tail.data() + at, buffer, size);
  file->offset += static_cast<off_t>(size);
  inode.status.st_size = inode.base_size + static_cast<off_t>(inode.tail.size());
  inode.status.st_blocks = (inode.status.st_size + 511) / 512;
  Touch(inode.status, true);
  return static_cast<ssize_t>(size);
}

int OverlayFileSystem::Sync(int fd) { return FileOf(fd) != nullptr ? 0 : -1; }
int OverlayFileSystem::SyncData(int fd) { return Sync(fd); }
int OverlayFileSystem::WritePages(int fd) { return Sync(fd); }
int OverlayFileSystem::Lock(int fd, int) { return Sync(fd); }

int OverlayFileSystem::Close(int fd) {
  const auto found = open_.find(fd);
  if (found == open_.end()) return Fail(EBADF);
  if (found->second.disk_fd >= 0) disk_.Close(found->second.disk_fd);
  open_.erase(found);
  return 0;
}

off_t OverlayFileSystem::Seek(int fd, off_t position) {
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return -1;
  if (position < 0) return Fail(EINVAL);
  if (file->disk_fd >= 0) return disk_.Seek(file->disk_fd, position);
  file->offset = position;
  return position;
}

int OverlayFileSystem::Truncate(int fd, off_t size) {
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return -1;
  if (file->directory || file->disk_fd >= 0 || (file->flags & O_ACCMODE) == O_RDONLY || size < 0) {
    return Fail(EINVAL);
  }
  Inode& inode = *file->inode;
  if (size < inode.base_size) {
    inode.base_size = size;
    inode.tail.clear();
  } else {
    inode.tail.resize(static_cast<size_t>(size - inode.base_size));
  }
  inode.status.st_size = size;
  inode.status.st_blocks = (size + 511) / 512;
  Touch(inode.status, true);
  return 0;
}

int OverlayFileSystem::GetFlags(int fd) {
  OpenFile* file = FileOf(fd);
  return file != nullptr ? file->flags : -1;
}

int OverlayFileSystem::SetFlags(int fd, int flags) {
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return -1;
  constexpr int kChangeable = O_APPEND | O_NONBLOCK;
  file->flags = (file->flags & ~kChangeable) | (flags & kChangeable);
  return 0;
}

int OverlayFileSystem::SetMode(int fd, mode_t mode) {
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return -1;
  if (file->disk_fd >= 0) return Fail(EPERM);
  std::shared_ptr<Inode> inode =
      file->directory ? DirectoryInode(file->key, Lookup(file->key)) : file->inode;
  if (!MayChangeStatusOf(inode->status)) return Fail(EPERM);
  inode->status.st_mode = (inode->status.st_mode & S_IFMT) | (mode & 07777);
  Touch(inode->status, false);
  return 0;
}

int OverlayFileSystem::SetGroup(int fd, gid_t group) {
  return SetOwner(fd, static_cast<uid_t>(-1), group);
}

int OverlayFileSystem::SetOwner(int fd, uid_t owner, gid_t group) {
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return -1;
  if (file->disk_fd >= 0) return Fail(EPERM);
  std::shared_ptr<Inode> inode =
      file->directory ? DirectoryInode(file->key, Lookup(file->key)) : file->inode;
  struct stat& st = inode->status;
  const bool root = ::geteuid() == 0;
  const bool new_owner = owner != static_cast<uid_t>(-1) && owner != st.st_uid;
  const bool new_group = group != static_cast<gid_t>(-1) && group != st.st_gid;
  if (!root && (new_owner || !MayChangeStatusOf(st) || (new_group && !ProcessInGroup(group)))) {
    return Fail(EPERM);
  }
  if (new_owner) st.st_uid = owner;
  if (new_group) st.st_gid = group;
  // A change of owner or group clears the set-user and set-group bits of a file.
  if ((new_owner || new_group) && S_ISREG(st.st_mode)) st.st_mode &= ~(S_ISUID | S_ISGID);
  Touch(st, false);
  return 0;
}

int OverlayFileSystem::StatOpen(int fd, struct stat& status) {
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return -1;
  if (file->disk_fd >= 0) return disk_.StatOpen(file->disk_fd, status);
  if (file->directory) {
    const Found found = Lookup(file->key);
    if (found.error != 0) return Fail(found.error);
    status = found.status;
    return 0;
  }
  status = file->inode->status;
  return 0;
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
  if (const int error = MayRemove(ParentOf(from_key), from_parent, source)) return Fail(error);
  if (target.error == 0) {
    if (const int error = MayRemove(ParentOf(to_key), to_parent, target)) return Fail(error);
  } else if (const int error = MayChangeNamesIn(ParentOf(to_key), to_parent)) {
    return Fail(error);
  }
  if (from_key == to_key) return 0;
  if (from_parent.status.st_dev != to_parent.status.st_dev) return Fail(EXDEV);
  NoteReplaced(to_key, target);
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
    if (!names) return -1;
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
  std::shared_ptr<Inode> inode =
      found.directory() ? DirectoryInode(key, found) : TakeInode(key, found);
  inode->status.st_mode = (inode->status.st_mode & S_IFMT) | (mode & 07777);
  Touch(inode->status, false);
  return 0;
}

int OverlayFileSystem::LinkOpen(int fd, const std::string& path) {
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return -1;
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
  std::set<std::string> names = {".", ".."};
  if (found.entry == nullptr || found.entry->on_disk) {
    const std::optional<std::vector<std::string>> listed = disk_.ListDirectory(key);
    if (!listed) return std::nullopt;
    names.insert(listed->begin(), listed->end());
  }
  const std::string prefix = key == "/" ? "/" : key + "/";
  for (auto at = names_.lower_bound(prefix); at != names_.end() && at->first.starts_with(prefix);
       ++at) {
    const std::string name = at->first.substr(prefix.size());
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

std::optional<std::vector<std::string>> OverlayFileSystem::ListOpenDirectory(int fd) {
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return std::nullopt;
  std::optional<std::vector<std::string>> names;
  if (file->directory) {
    names = Names(file->key);
  } else {
    errno = ENOTDIR;
  }
  const int error = errno;
  Close(fd);
  errno = error;
  return names;
}

std::optional<std::string> OverlayFileSystem::RealPath(const std::string& path) {
  std::string key;
  if (const int error = Resolve(AT_FDCWD, path, true, key)) {
    errno = error;
    return std::nullopt;
  }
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
    std::snprintf(suffix, sizeof suffix, "%06d", static_cast<int>(next_inode_++ % 1000000));
    const std::string name = pattern.substr(0, pattern.size() - 6) + suffix;
    if (MakeDirectoryAt(AT_FDCWD, name, 0700) == 0) return name;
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
  cwd_ = key;
  return 0;
}

int OverlayFileSystem::ChangeDirectoryOpen(int fd) {
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return -1;
  if (!file->directory) return Fail(ENOTDIR);
  cwd_ = file->key;
  return 0;
}

}  // namespace kx
