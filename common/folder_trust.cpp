/*
 * Answers who besides its owner may write to a file, and what kind of mount a path lies on. The
 * first answer combines the mode bits with the user and group databases. The second resolves the
 * path, finds its mount in /proc/self/mountinfo and compares the type with known names. A type
 * that cannot be found is returned empty, and the questions built on it then answer no.
 */
#include "common/folder_trust.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace kx {

namespace {

// The text of a file read whole through `files`; nothing when it cannot be read.
std::optional<std::string> ReadWhole(FileSystem& files, const std::string& path) {
  const int fd = RetryInterrupted([&] { return files.Open(path, O_RDONLY | O_CLOEXEC, 0); });
  if (fd < 0) return std::nullopt;
  std::string text;
  char piece[8192];
  // Files under /proc report a size of 0, so the text is gathered until a read brings nothing.
  for (;;) {
    const ssize_t n = RetryInterrupted([&] { return files.Read(fd, piece, sizeof piece); });
    if (n <= 0) break;
    text.append(piece, static_cast<size_t>(n));
  }
  files.Close(fd);
  return text;
}

// A field of /proc/self/mountinfo with its octal escapes (\040 for a blank) undone.
std::string Unescaped(std::string_view field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.size() == 3 &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank. The result is not scanned again, so
        // \134040 becomes the four characters \040 and not a blank.
        text += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + digits[2] - '0');
        i += 3;
        continue;
      }
    }
    text += field[i];
  }
  return text;
}

// The pieces point into `line`, so its text must outlive them. Repeated blanks give no empty
// fields.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// The file system type of the mount that holds the absolute path `path`: the mount point that
// is the longest leading part of it.
std::string MountTypeOfFull(FileSystem& files, const std::string& path) {
  const std::optional<std::string> table = ReadWhole(files, "/proc/self/mountinfo");
  if (!table) return {};
  std::string type;
  size_t best = 0;
  size_t at = 0;
  while (at < table->size()) {
    const size_t end = std::min(table->find('\n', at), table->size());
    const std::vector<std::string_view> fields =
        Fields(std::string_view(*table).substr(at, end - at));
    at = end + 1;
    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS
    const auto separator = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || separator == fields.end() || separator + 1 == fields.end()) continue;
    const std::string point = Unescaped(fields[4]);
    // The added "/" keeps a mount at /mnt/a from claiming /mnt/ab.
    const bool holds = point == "/" || path == point || path.starts_with(point + "/");
    // With >= the later of two mounts on the same point wins, as it covers the earlier one.
    if (holds && point.size() >= best) {
      best = point.size();
      type = std::string(*(separator + 1));
    }
  }
  return type;
}

}  // namespace

// A user can belong to a group by its member list or by having it as primary group, and the list
// need not name the latter, so both are searched. When the user or the group is unknown the answer
// is false, which makes OthersMayWrite count a group-writable file as open to others.
bool GroupIsPrivateTo(gid_t gid, uid_t user) {
  const passwd* owner = ::getpwuid(user);
  if (owner == nullptr) return false;
  // Copied because the record lies in storage of the C library that later lookups may overwrite.
  const std::string name = owner->pw_name;
  const struct group* entry = ::getgrgid(gid);
  if (entry == nullptr) return false;
  for (char** member = entry->gr_mem; *member != nullptr; ++member) {
    if (name != *member) return false;
  }
  bool private_group = true;
  ::setpwent();
  while (const passwd* account = ::getpwent()) {
    if (account->pw_gid == gid && account->pw_uid != user) {
      private_group = false;
      break;
    }
  }
  ::endpwent();
  return private_group;
}

// Mode 0666 is true at once and 0644 is false without any lookup. Only a mode like 0664 depends on
// the group: false if it is private to the file's owner, true if it is shared.
bool OthersMayWrite(const struct stat& st) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  return (st.st_mode & S_IWGRP) != 0 && !GroupIsPrivateTo(st.st_gid, st.st_uid);
}

std::string MountTypeOf(FileSystem& files, const std::string& path) {
  // Links are resolved first, since the mount that counts is the one holding the target, not the
  // link. An empty path stands for the current directory.
  const std::optional<std::string> full = files.CanonicalName(path.empty() ? "." : path);
  return full ? MountTypeOfFull(files, *full) : std::string();
}

bool LosesRenamedFolders(FileSystem& files, const std::string& path) {
  return MountTypeOf(files, path) == "fuse.fusefat";
}

std::string LosesRenamedFoldersAdvice() {
  return "Mount the disk with the kernel's vfat driver (mount -t vfat -o uid=,gid=,umask=022), "
         "or keep the game's tree on another file system.";
}

bool ModesFromMount(FileSystem& files, const std::string& path) {
  const std::string type = MountTypeOf(files, path);
  // fuseblk is a FUSE driver on a block device: exfat-fuse and ntfs-3g, both taking their
  // modes from uid=, gid= and umask=.
  static constexpr std::string_view kTypes[] = {"vfat",         "msdos",      "exfat",
                                                "fuse.fusefat", "fuse.exfat", "fuseblk"};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

std::string KeepToOwnerAdvice(FileSystem& files, const std::string& path) {
  // Where the mount sets the modes, chmod cannot change them lastingly, so the advice has to
  // concern the mount options. An unknown mount type gets the chmod advice.
  if (ModesFromMount(files, path)) {
    return "the modes there come from the mount: mount it with umask=022, or with gid= of a "
           "group of your own";
  }
  return "chmod go-w";
}

}  // namespace kx
