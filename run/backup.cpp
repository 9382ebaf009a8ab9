#include "run/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <utility>

#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_system.h"

namespace kx {
namespace {

// A generation's record: what it keeps, then, appended when the run ends, how the run left the
// game files. One file rather than two, as every file a generation holds costs a removal when
// it is pruned.
constexpr char kManifestName[] = "MANIFEST";
constexpr char kUndoneName[] = "UNDONE";
constexpr char kManifestHeader[] = "kxkorvex backup 3";
constexpr char kRunEndHeader[] = "kxkorvex run end 3";
constexpr char kPartialPrefix[] = ".partial-";
constexpr char kNewSuffix[] = ".kxnew";
constexpr size_t kPieceSize = size_t{64} * 1024;

// A directory opened without following a link, owning its descriptor.
class Directory {
 public:
  Directory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Directory(Directory&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    if (fd_ >= 0) Files().Close(fd_);
  }

  static std::optional<Directory> Open(int parent, const std::string& name,
                                       const std::string& path) {
    const int fd = RetryInterrupted([&] {
      return Files().OpenAt(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    });
    if (fd >= 0) return Directory(fd, path);
    if (errno == ENOENT) return std::nullopt;
    // A link where the folder should be is refused, not followed.
    if (errno == ELOOP || errno == ENOTDIR) throw DosError(kAccessDenied, FileOp::kOpen, path);
    ThrowFileError(errno, FileOp::kOpen, path);
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

  void Sync() const {
    if (Files().Sync(fd_) != 0 && errno != EINVAL) ThrowFileError(errno, FileOp::kFlush, path_);
  }

  // The names in the directory, "." and ".." left out.
  std::vector<std::string> Names() const {
    const int fd = Files().OpenAt(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) ThrowFileError(errno, FileOp::kOpen, path_);
    const std::optional<std::vector<std::string>> all = Files().ListOpenDirectory(fd);
    if (!all) ThrowFileError(errno, FileOp::kRead, path_);
    std::vector<std::string> names;
    for (const std::string& name : *all) {
      if (name != "." && name != "..") names.push_back(name);
    }
    return names;
  }

 private:
  int fd_;
  std::string path_;
};

// An open file descriptor that closes itself.
struct Descriptor {
  int fd;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) Files().Close(fd);
  }
};

int OpenAt(int dir, const std::string& name, int flags, FileOp op, const std::string& path) {
  const int fd = RetryInterrupted(
      [&] { return Files().OpenAt(dir, name, flags | O_CLOEXEC | O_NOFOLLOW, 0600); });
  if (fd < 0) ThrowFileError(errno, op, path);
  return fd;
}

void WriteAll(int fd, const void* data, size_t size, const std::string& path) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = RetryInterrupted([&] { return Files().Write(fd, bytes, size); });
    if (n < 0) ThrowFileError(errno, FileOp::kWrite, path);
    if (n == 0) throw DosError(kDiskWriteError, FileOp::kWrite, path);
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

size_t ReadSome(int fd, void* data, size_t size, const std::string& path) {
  const ssize_t n = RetryInterrupted([&] { return Files().Read(fd, data, size); });
  if (n < 0) ThrowFileError(errno, FileOp::kRead, path);
  return static_cast<size_t>(n);
}

// Flushes a kept file's data (and its size) to the disk. The name it has in the generation is
// made durable by flushing the generation's folder.
void SyncFile(int fd, const std::string& path) {
  if (Files().SyncData(fd) != 0) ThrowFileError(errno, FileOp::kFlush, path);
}

// Writes a file's dirty pages to the disk and waits for them, without the flush of the disk's
// own cache that fdatasync adds: the generation's record and folders are flushed right after,
// and that flush makes these pages durable too. A file the game wrote long ago has none, and
// costs nothing. Where the call is not known, the file is flushed in full.
void WriteOutPages(int fd, const std::string& path) {
  if (Files().WritePages(fd) == 0) {
    return;
  }
  if (errno != ENOSYS && errno != EINVAL && errno != ESPIPE) {
    ThrowFileError(errno, FileOp::kFlush, path);
  }
  SyncFile(fd, path);
}

void CloseFile(Descriptor& file, const std::string& path) {
  const int fd = std::exchange(file.fd, -1);
  if (Files().Close(fd) != 0 && errno != EINTR) ThrowFileError(errno, FileOp::kClose, path);
}

// Copies what `from` holds from where it stands to its end into `to`.
void CopyStream(int from, const std::string& from_path, int to, const std::string& to_path) {
  std::vector<uint8_t> piece(kPieceSize);
  while (const size_t n = ReadSome(from, piece.data(), piece.size(), from_path)) {
    WriteAll(to, piece.data(), n, to_path);
  }
}

// What the open file `fd` is on the disk.
FileState StateOfOpen(int fd, const std::string& path) {
  struct stat st;
  if (Files().StatOpen(fd, st) != 0) ThrowFileError(errno, FileOp::kStat, path);
  return FileIdentity::Of(st);
}

enum class Flush {
  kDurable,  // on the disk before the call returns
  kLazy,     // complete whenever it is there at all, on the disk when the system gets to it
};

// Writes `content` to `name` in `dir` through a staging file and a rename, flushed unless lazy.
void WriteRecord(const Directory& dir, const std::string& name, const std::string& content,
                 Flush flush = Flush::kDurable) {
  const std::string staging = name + kNewSuffix;
  const std::string staging_path = dir.PathOf(staging);
  Files().UnlinkAt(dir.fd(), staging, 0);
  try {
    Descriptor file(
        OpenAt(dir.fd(), staging, O_WRONLY | O_CREAT | O_EXCL, FileOp::kCreate, staging_path));
    WriteAll(file.fd, content.data(), content.size(), staging_path);
    if (flush == Flush::kDurable) SyncFile(file.fd, staging_path);
    CloseFile(file, staging_path);
    if (Files().RenameAt(dir.fd(), staging, dir.fd(), name) != 0) {
      ThrowFileError(errno, FileOp::kRename, staging_path);
    }
  } catch (const DosError&) {
    Files().UnlinkAt(dir.fd(), staging, 0);
    throw;
  }
  if (flush == Flush::kDurable) dir.Sync();
}

// Appends `content` to the record `name` in `dir`, without a flush.
void AppendRecord(const Directory& dir, const std::string& name, const std::string& content) {
  const std::string path = dir.PathOf(name);
  Descriptor file(OpenAt(dir.fd(), name, O_WRONLY | O_APPEND, FileOp::kOpen, path));
  WriteAll(file.fd, content.data(), content.size(), path);
  CloseFile(file, path);
}

std::optional<std::string> ReadRecord(const Directory& dir, const std::string& name) {
  const int fd = Files().OpenAt(dir.fd(), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowFileError(errno, FileOp::kOpen, dir.PathOf(name));
  }
  Descriptor file(fd);
  std::string content;
  char piece[4096];
  while (const size_t n = ReadSome(fd, piece, sizeof piece, dir.PathOf(name))) {
    content.append(piece, n);
  }
  return content;
}

// Opens `source` for reading without waiting on a FIFO or a device; anything but a regular file
// is refused as the run refuses it.
Descriptor OpenSource(const std::string& source, int extra_flags, struct stat& st) {
  Descriptor file(Files().Open(source, O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags, 0));
  if (file.fd < 0) return file;  // errno tells why
  if (Files().StatOpen(file.fd, st) != 0) ThrowFileError(errno, FileOp::kStat, source);
  if (!S_ISREG(st.st_mode)) throw DosError(kAccessDenied, FileOp::kOpen, source);
  return file;
}

// Copies the open file `from` (read from its start) to `name` in `dir`, flushed. Returns what
// the copy is.
FileState CopyFrom(int from, const std::string& source, const Directory& dir,
                   const std::string& name) {
  if (Files().Seek(from, 0) < 0) ThrowFileError(errno, FileOp::kRead, source);
  const std::string path = dir.PathOf(name);
  Files().UnlinkAt(dir.fd(), name, 0);
  Descriptor to(OpenAt(dir.fd(), name, O_WRONLY | O_CREAT | O_EXCL, FileOp::kCreate, path));
  CopyStream(from, source, to.fd, path);
  SyncFile(to.fd, path);
  const FileState state = StateOfOpen(to.fd, path);
  CloseFile(to, path);
  return state;
}

FileState CopyInto(const std::string& source, const Directory& dir, const std::string& name) {
  struct stat st;
  Descriptor from = OpenSource(source, 0, st);
  if (from.fd < 0) ThrowFileError(errno, FileOp::kOpen, source);
  return CopyFrom(from.fd, source, dir, name);
}

bool LinkImpossible(int error) {
  return error == EXDEV || error == EPERM || error == EMLINK || error == ENOTSUP ||
         error == EOPNOTSUPP || error == EACCES;
}

// Keeps `source` as `name` in `dir`: a hard link where one can be made, else a copy. The kept
// file is flushed. Sets `before` to what the game file was and returns what the kept file is.
FileState KeepFile(const std::string& source, const Directory& dir, const std::string& name,
                   FileState& before) {
  struct stat st;
  Descriptor file = OpenSource(source, O_NOFOLLOW, st);
  if (file.fd < 0) {
    // Only a plain file is linked: a link to a symbolic link would follow whatever it names
    // later. The file a symbolic link leads to is copied.
    if (errno != ELOOP) ThrowFileError(errno, FileOp::kOpen, source);
    Descriptor linked_to = OpenSource(source, 0, st);
    if (linked_to.fd < 0) ThrowFileError(errno, FileOp::kOpen, source);
    before = FileIdentity::Of(st);
    return CopyFrom(linked_to.fd, source, dir, name);
  }
  before = FileIdentity::Of(st);
  WriteOutPages(file.fd, source);
  if (Files().LinkAt(AT_FDCWD, source, dir.fd(), name, 0) != 0) {
    if (!LinkImpossible(errno)) ThrowFileError(errno, FileOp::kCreate, dir.PathOf(name));
    return CopyFrom(file.fd, source, dir, name);
  }
  struct stat linked;
  if (Files().StatAt(dir.fd(), name, linked, AT_SYMLINK_NOFOLLOW) != 0) {
    ThrowFileError(errno, FileOp::kStat, dir.PathOf(name));
  }
  // Replaced between the open and the link: keep the file that was opened, as a copy.
  if (linked.st_dev != st.st_dev || linked.st_ino != st.st_ino) {
    return CopyFrom(file.fd, source, dir, name);
  }
  return FileIdentity::Of(linked);
}

bool IsDigits(const std::string& text, size_t from, size_t count) {
  if (text.size() < from + count) return false;
  return std::all_of(text.begin() + static_cast<ptrdiff_t>(from),
                     text.begin() + static_cast<ptrdiff_t>(from + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYYMMDD-HHMMSS" or "YYYYMMDD-HHMMSS-N".
bool IsGenerationName(const std::string& name) {
  if (!IsDigits(name, 0, 8) || name.size() < 15 || name[8] != '-' || !IsDigits(name, 9, 6)) {
    return false;
  }
  if (name.size() == 15) return true;
  return name[15] == '-' && name.size() > 16 && name.size() <= 20 &&
         IsDigits(name, 16, name.size() - 16);
}

// Order of generations: by time, then by the number of the run within one second.
// Suffix of a generation's name: 1 for the first run of its second.
long RunOfSecond(const std::string& name) {
  return name.size() > 16 ? std::stol(name.substr(16)) : 1L;
}

bool GenerationBefore(const std::string& a, const std::string& b) {
  const int time = a.compare(0, 15, b, 0, 15);
  if (time != 0) return time < 0;
  return RunOfSecond(a) < RunOfSecond(b);
}

std::vector<std::string> GenerationsIn(const Directory& folder) {
  std::vector<std::string> names;
  for (const std::string& name : folder.Names()) {
    if (IsGenerationName(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), GenerationBefore);
  return names;
}

// The name for a new generation at `time_name`: it sorts after every generation there is, so
// that it is the newest, even when runs come quicker than a second or the clock went back.
std::string NextGenerationName(const Directory& folder, const std::string& time_name) {
  const std::vector<std::string> names = GenerationsIn(folder);
  if (names.empty() || names.back().compare(0, 15, time_name) < 0) return time_name;
  return names.back().substr(0, 15) + "-" + std::to_string(RunOfSecond(names.back()) + 1);
}

std::string GenerationNameAt(std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &local);
  return name;
}

// A folder that only this user (or the owner of the BBS directory) can change: anyone else who
// could swap the files in it could make the run keep, or an undo put back, what they choose.
void RequireTrusted(const Directory& folder, const std::string& parent_path) {
  struct stat st;
  if (Files().StatOpen(folder.fd(), st) != 0) ThrowFileError(errno, FileOp::kStat, folder.path());
  struct stat parent;
  const bool parent_known = Files().Stat(parent_path, parent) == 0;
  const bool owner_ok = st.st_uid == ::geteuid() || (parent_known && st.st_uid == parent.st_uid);
  if (!owner_ok || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw Refusal(PrintableName(folder.path()) +
                  (owner_ok ? " can be changed by other users" : " belongs to another user") +
                  ", so kxkorvex keeps no backup in it. Nothing was changed. Make it a folder "
                  "that only you can change (chmod go-w), or move it away.");
  }
}

std::optional<Directory> OpenBackupFolder(const std::string& backup_folder, bool create) {
  bool made = false;
  if (create) {
    made = Files().MakeDirectoryAt(AT_FDCWD, backup_folder, 0700) == 0;
    if (!made && errno != EEXIST) ThrowFileError(errno, FileOp::kCreate, backup_folder);
  }
  struct stat st;
  if (Files().StatAt(AT_FDCWD, backup_folder, st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISDIR(st.st_mode)) {
    throw Refusal(PrintableName(backup_folder) +
                  (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a folder") +
                  ", so kxkorvex keeps no backup there. Nothing was changed. Move it away, "
                  "or run with --no-backup.");
  }
  std::optional<Directory> folder = Directory::Open(AT_FDCWD, backup_folder, backup_folder);
  if (folder) RequireTrusted(*folder, DirectoryOf(backup_folder));
  if (made && folder) {
    const std::string parent = DirectoryOf(backup_folder);
    if (std::optional<Directory> above = Directory::Open(AT_FDCWD, parent, parent)) above->Sync();
  }
  return folder;
}

void RemoveFolder(const Directory& parent, const std::string& name) {
  std::optional<Directory> folder = Directory::Open(parent.fd(), name, parent.PathOf(name));
  if (!folder) return;
  for (const std::string& entry : folder->Names()) {
    if (Files().UnlinkAt(folder->fd(), entry, 0) != 0 && errno != ENOENT) {
      ThrowFileError(errno, FileOp::kRemove, folder->PathOf(entry));
    }
  }
  if (Files().UnlinkAt(parent.fd(), name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    ThrowFileError(errno, FileOp::kRemove, parent.PathOf(name));
  }
}

// A run or an undo killed while it wrote a record leaves its staging file in the generation.
void RemoveStagingFiles(const Directory& parent, const std::string& name) {
  std::optional<Directory> folder = Directory::Open(parent.fd(), name, parent.PathOf(name));
  if (!folder) return;
  for (const std::string& entry : folder->Names()) {
    if (entry.size() > sizeof kNewSuffix - 1 &&
        entry.compare(entry.size() - (sizeof kNewSuffix - 1), std::string::npos, kNewSuffix) == 0 &&
        Files().UnlinkAt(folder->fd(), entry, 0) != 0 && errno != ENOENT) {
      ThrowFileError(errno, FileOp::kRemove, folder->PathOf(entry));
    }
  }
}

void Prune(const Directory& folder, int keep) {
  const std::vector<std::string> generations = GenerationsIn(folder);
  const size_t kept = static_cast<size_t>(std::max(keep, 1));
  // Removals are not flushed: one that a crash undoes is simply made again by the next run.
  for (size_t i = 0; i + kept < generations.size(); ++i) RemoveFolder(folder, generations[i]);
  // Records are written only into the newest generation (by its run's end, or by an undo), so
  // only the one before the new generation can hold what a killed program left.
  if (generations.size() >= 2 && kept >= 2) {
    RemoveStagingFiles(folder, generations[generations.size() - 2]);
  }
}

// Paths are kept with every byte outside printable ASCII, blanks and '%' written as %XX.
std::string EscapePath(const std::string& path) {
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte >= 127 || c == '%') {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapePath(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string StateText(const FileState& state) {
  if (!state) return "0 0 0 0 0 0";
  char text[160];
  std::snprintf(text, sizeof text, "1 %" PRId64 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64,
                state->size, static_cast<uint64_t>(state->device),
                static_cast<uint64_t>(state->inode), state->modified_ns, state->changed_ns);
  return text;
}

bool ParseState(std::istringstream& in, FileState& state) {
  int present = 0;
  uint64_t device = 0, inode = 0;
  FileIdentity identity;
  if (!(in >> present >> identity.size >> device >> inode >> identity.modified_ns >>
        identity.changed_ns)) {
    return false;
  }
  identity.device = static_cast<dev_t>(device);
  identity.inode = static_cast<ino_t>(inode);
  state = present != 0 ? FileState(identity) : std::nullopt;
  return true;
}

std::string ManifestText(const Generation& generation) {
  std::string text = std::string(kManifestHeader) + "\n";
  for (const GenerationEntry& entry : generation.entries) {
    text += "file " + entry.role + " " + (entry.stored.empty() ? "-" : EscapePath(entry.stored)) +
            " " + StateText(entry.before) + " " + StateText(entry.kept) + " " +
            EscapePath(entry.path) + "\n";
  }
  return text;
}

[[noreturn]] void Damaged(const std::string& path) {
  throw DosError(kDiskReadError, FileOp::kRead, path);
}

std::vector<GenerationEntry> ParseManifest(const std::string& text, const std::string& path) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kManifestHeader) Damaged(path);
  std::vector<GenerationEntry> entries;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string word, stored, escaped;
    GenerationEntry entry;
    if (!(in >> word >> entry.role >> stored) || word != "file" || !ParseState(in, entry.before) ||
        !ParseState(in, entry.kept) || !(in >> escaped)) {
      Damaged(path);
    }
    entry.stored = stored == "-" ? "" : UnescapePath(stored);
    // A stored name is a plain name in the generation folder, never a path out of it.
    if (entry.stored.find('/') != std::string::npos || entry.stored == "." ||
        entry.stored == ".." || entry.stored.empty() == entry.before.has_value()) {
      Damaged(path);
    }
    entry.path = UnescapePath(escaped);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The states the run's end recorded; each entry's kept file is updated, as a link may have
// become a copy.
std::vector<FileState> ParseRunEnd(const std::string& text, std::vector<GenerationEntry>& entries,
                                   const std::string& path) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kRunEndHeader) Damaged(path);
  std::vector<FileState> states, kept;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string word;
    FileState state, kept_state;
    if (!(in >> word) || word != "file" || !ParseState(in, state) || !ParseState(in, kept_state)) {
      Damaged(path);
    }
    states.push_back(state);
    kept.push_back(kept_state);
  }
  if (states.size() != entries.size()) Damaged(path);
  for (size_t i = 0; i < entries.size(); ++i) entries[i].kept = kept[i];
  return states;
}

Directory OpenGeneration(const Generation& generation) {
  std::optional<Directory> folder = Directory::Open(AT_FDCWD, generation.folder, generation.folder);
  if (!folder) ThrowFileError(ENOENT, FileOp::kOpen, generation.folder);
  return std::move(*folder);
}

// Keeps every file of `files` in the folder `staging` and writes the record of what it holds.
void FillGeneration(const Directory& staging, const std::vector<GameFile>& files,
                    Generation& generation) {
  std::set<std::string> used = {kManifestName, kUndoneName};
  for (const GameFile& file : files) {
    GenerationEntry entry;
    entry.role = file.role;
    entry.path = file.path;
    if (FileExists(file.path)) {
      entry.stored = BaseNameOf(file.path);
      if (entry.stored.empty() || entry.stored[0] == '.' || used.count(entry.stored) != 0) {
        entry.stored = file.role + "." + entry.stored;
      }
      used.insert(entry.stored);
      entry.kept = KeepFile(file.path, staging, entry.stored, entry.before);
    }
    generation.entries.push_back(std::move(entry));
  }
  // The folder is the run's own until it is renamed, so the record needs no staging name of its
  // own: a folder whose record is missing or torn is a half-made one.
  const std::string record_path = staging.PathOf(kManifestName);
  const std::string text = ManifestText(generation);
  Descriptor record(OpenAt(staging.fd(), kManifestName, O_WRONLY | O_CREAT | O_EXCL,
                           FileOp::kCreate, record_path));
  WriteAll(record.fd, text.data(), text.size(), record_path);
  SyncFile(record.fd, record_path);
  CloseFile(record, record_path);
  staging.Sync();
}

// Whether the folder `name` holds a generation's record that was flushed whole.
bool HoldsWholeRecord(const Directory& parent, const std::string& name) {
  std::optional<Directory> folder = Directory::Open(parent.fd(), name, parent.PathOf(name));
  if (!folder) return false;
  try {
    const std::optional<std::string> record = ReadRecord(*folder, kManifestName);
    if (!record || record->find(std::string("\n") + kRunEndHeader + "\n") != std::string::npos) {
      return false;
    }
    ParseManifest(*record, folder->PathOf(kManifestName));
    return true;
  } catch (const DosError&) {
    return false;
  }
}

// A generation is flushed whole under its temporary name and then renamed without waiting for
// the rename to reach the disk: a run stopped after the flush, or a machine that went down
// before the rename was on the disk, leaves it whole under the temporary name, and it takes its
// own name here. A folder a run left half made, without its record, is removed.
void SettlePartialFolders(const Directory& folder) {
  for (const std::string& name : folder.Names()) {
    if (name.rfind(kPartialPrefix, 0) != 0) continue;
    const std::string own_name = name.substr(sizeof kPartialPrefix - 1);
    struct stat st;
    if (IsGenerationName(own_name) && HoldsWholeRecord(folder, name) &&
        Files().StatAt(folder.fd(), own_name, st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
        Files().RenameAt(folder.fd(), name, folder.fd(), own_name) == 0) {
      continue;
    }
    RemoveFolder(folder, name);
  }
}

}  // namespace

bool SameKept(const FileState& kept, const FileState& now) {
  if (!kept || !now) return !kept && !now;
  return kept->SameFileAs(*now) && kept->size == now->size && kept->modified_ns == now->modified_ns;
}

FileState StateOf(const std::string& path) {
  struct stat st;
  if (Files().Stat(path, st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowFileError(errno, FileOp::kStat, path);
  }
  return FileIdentity::Of(st);
}

std::string BackupFolderPath(const std::string& bbs_path) {
  std::string folder = ResolveDosName(bbs_path + kBackupFolderName);
  return folder;
}

Generation MakeGeneration(const std::string& backup_folder, const std::vector<GameFile>& files,
                          std::time_t now) {
  std::optional<Directory> folder = OpenBackupFolder(backup_folder, true);
  if (!folder) ThrowFileError(ENOENT, FileOp::kOpen, backup_folder);

  SettlePartialFolders(*folder);
  Generation generation;
  generation.name = NextGenerationName(*folder, GenerationNameAt(now));
  generation.folder = folder->PathOf(generation.name);

  const std::string partial = kPartialPrefix + generation.name;
  RemoveFolder(*folder, partial);
  if (Files().MakeDirectoryAt(folder->fd(), partial, 0700) != 0) {
    ThrowFileError(errno, FileOp::kCreate, folder->PathOf(partial));
  }
  std::optional<Directory> staging =
      Directory::Open(folder->fd(), partial, folder->PathOf(partial));
  if (!staging) ThrowFileError(ENOENT, FileOp::kOpen, folder->PathOf(partial));

  try {
    FillGeneration(*staging, files, generation);
  } catch (const DosError&) {
    // Nothing half made is left behind; a folder that cannot be removed now goes with the next
    // run's pruning, and its name keeps it from being taken for a generation.
    try {
      RemoveFolder(*folder, partial);
    } catch (const DosError&) {
    }
    throw;
  }
  // Everything the generation holds is on the disk; the rename need not be yet (see
  // SettlePartialFolders), which spares the run a flush before its first change.
  if (Files().RenameAt(folder->fd(), partial, folder->fd(), generation.name) != 0) {
    ThrowFileError(errno, FileOp::kRename, folder->PathOf(partial));
  }
  return generation;
}

void PruneGenerations(const Generation& newest, int keep) {
  const std::string backup_folder = DirectoryOf(newest.folder);
  std::optional<Directory> folder = OpenBackupFolder(backup_folder, false);
  if (folder) Prune(*folder, keep);
}

void RecordRunEnd(Generation& generation) {
  const Directory folder = OpenGeneration(generation);
  std::vector<FileState> states;
  std::string text = std::string(kRunEndHeader) + "\n";
  for (GenerationEntry& entry : generation.entries) {
    FileState now = StateOf(entry.path);
    if (!entry.stored.empty() && now && entry.kept && now->SameFileAs(*entry.kept)) {
      // The run did not replace this file: the game goes on writing it in place, so the backup
      // must stop sharing it. Its content is still what the run found.
      const std::string staging = entry.stored + kNewSuffix;
      try {
        entry.kept = CopyInto(entry.path, folder, staging);
        if (Files().RenameAt(folder.fd(), staging, folder.fd(), entry.stored) != 0) {
          ThrowFileError(errno, FileOp::kRename, folder.PathOf(staging));
        }
      } catch (const DosError&) {
        Files().UnlinkAt(folder.fd(), staging, 0);
        throw;
      }
      now = StateOf(entry.path);  // its change time moved as it lost its second name
    }
    states.push_back(now);
    text += "file " + StateText(states.back()) + " " + StateText(entry.kept) + "\n";
  }
  // Appended and not flushed: a record a crash loses, or leaves torn, only makes the generation
  // count as a run that did not finish, which an undo then asks --force for. The part before it
  // was flushed when the generation was made, and an append cannot touch it.
  AppendRecord(folder, kManifestName, text);
  generation.after = std::move(states);
}

void RecordUndone(Generation& generation) {
  WriteRecord(OpenGeneration(generation), kUndoneName, "kxkorvex undo 1\n");
  generation.undone = true;
}

std::vector<std::string> ListGenerations(const std::string& backup_folder) {
  std::optional<Directory> folder = OpenBackupFolder(backup_folder, false);
  if (!folder) return {};
  SettlePartialFolders(*folder);
  return GenerationsIn(*folder);
}

Generation ReadGeneration(const std::string& backup_folder, const std::string& name) {
  std::optional<Directory> parent = OpenBackupFolder(backup_folder, false);
  if (!parent) ThrowFileError(ENOENT, FileOp::kOpen, backup_folder);
  std::optional<Directory> folder = Directory::Open(parent->fd(), name, parent->PathOf(name));
  if (!folder) ThrowFileError(ENOENT, FileOp::kOpen, parent->PathOf(name));
  RequireTrusted(*folder, parent->path());
  Generation generation;
  generation.name = name;
  generation.folder = folder->path();
  const std::string record_path = folder->PathOf(kManifestName);
  const std::optional<std::string> record = ReadRecord(*folder, kManifestName);
  if (!record) Damaged(record_path);
  // The run's end follows what the generation keeps; a run whose end was recorded twice (it
  // stopped on an error after its end) counts by the last.
  const std::string mark = std::string("\n") + kRunEndHeader + "\n";
  const size_t first_end = record->find(mark);
  const size_t last_end = record->rfind(mark);
  generation.entries = ParseManifest(
      record->substr(0, first_end == std::string::npos ? std::string::npos : first_end + 1),
      record_path);
  if (last_end != std::string::npos) {
    try {
      std::vector<GenerationEntry> entries = generation.entries;
      generation.after = ParseRunEnd(record->substr(last_end + 1), entries, record_path);
      generation.entries = std::move(entries);
    } catch (const DosError&) {
      // Written lazily, and torn by a crash: the run's end is not known.
    }
  }
  generation.undone = ReadRecord(*folder, kUndoneName).has_value();
  return generation;
}

std::string StoredPath(const Generation& generation, const GenerationEntry& entry) {
  return generation.folder + "/" + entry.stored;
}

}  // namespace kx
