// The overlay's open files: descriptors, and the reads and writes of the content it keeps in
// memory, read from the disk's file until a change inside it.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/overlay_file_system.h"
#include "files/permissions.h"

namespace kx {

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
  if (!MayChangeOwnerOf(st, owner, group)) return Fail(EPERM);
  const bool new_owner = owner != static_cast<uid_t>(-1) && owner != st.st_uid;
  const bool new_group = group != static_cast<gid_t>(-1) && group != st.st_gid;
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

int OverlayFileSystem::ChangeDirectoryOpen(int fd) {
  OpenFile* file = FileOf(fd);
  if (file == nullptr) return -1;
  if (!file->directory) return Fail(ENOTDIR);
  cwd_ = file->key;
  return 0;
}

}  // namespace kx
