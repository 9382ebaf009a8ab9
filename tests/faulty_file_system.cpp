/*
 * Passes file calls on to the real file system and, following a plan, makes one of them fail or
 * stops the run after a given number of changes. A typical changing call first asks Dead whether
 * the crash has happened, then notes the old state, makes the real call and reports to Changed,
 * which counts and may crash. In the power-loss mode, directories_ and files_ hold what was last
 * flushed, and held_ holds links to files that lost a name. PowerCut uses these to put the disk
 * back, so noting must come before the real change.
 */
#include "tests/faulty_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace kx::test {
namespace {

// Reaches an open file through its descriptor, so it works after a rename and for a file that has
// no name.
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// `path` with every link resolved; as given when it cannot be (it is not there).
std::string Real(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// "/a/b" gives "/a"; "/a" and a name without a slash give "/".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string ReadAll(const std::string& path) {
  std::string data;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::logic_error("power cut: cannot read " + path);
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) data.append(buffer, n);
  ::close(fd);
  return data;
}

// A write may take less than it was given, so the loop goes on from where the last one stopped.
void WriteAll(int fd, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) throw std::logic_error("power cut: cannot write back a file");
    done += static_cast<size_t>(n);
  }
}

void Must(bool done, const std::string& what) {
  if (!done) throw std::logic_error("power cut: cannot " + what);
}

}  // namespace

FaultyFileSystem::FaultyFileSystem(std::string directory, FaultPlan plan)
    : directory_(std::move(directory)), plan_(std::move(plan)) {}

FaultyFileSystem::~FaultyFileSystem() {
  // Descriptors a crashed run left open die with the process after a kill.
  for (const auto& [fd, path] : paths_) RealFileSystem().Close(fd);
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!holding_.empty()) std::filesystem::remove_all(holding_, ignored);
}

// Relative names are resolved against directory_, not the process's working directory: "x" with
// directory_ "/t" becomes "/t/x".
std::string FaultyFileSystem::At(const std::string& path) const {
  if (path.starts_with('/')) return path;
  return directory_ + "/" + path;
}

// The name used in the trace and for the plan: a name relative to the working directory stays as
// the caller wrote it, and one relative to a descriptor gets that descriptor's recorded path in
// front.
std::string FaultyFileSystem::Named(int directory, const std::string& name) const {
  if (directory == AT_FDCWD || name.starts_with('/')) return name;
  return PathOf(directory) + "/" + name;
}

// The name for the real call. With AT_FDCWD it must be made full, because the kernel would start
// from the process's own directory; with a real descriptor the kernel resolves it correctly as it
// is.
std::string FaultyFileSystem::RealName(int directory, const std::string& name) const {
  return directory == AT_FDCWD ? At(name) : name;
}

// Knows only descriptors opened through OpenAt. The fallback is static because a reference is
// returned; a found reference lasts until the descriptor is erased from paths_.
const std::string& FaultyFileSystem::PathOf(int fd) const {
  static const std::string unknown = "(unknown)";
  const auto found = paths_.find(fd);
  return found == paths_.end() ? unknown : found->second;
}

// After the crash, a call that may throw raises SimulatedCrash again, so code that caught the
// first one cannot carry on. Calls that can come from a destructor pass false and get EIO, since
// an exception leaving a destructor would end the process.
bool FaultyFileSystem::Dead(bool may_throw) {
  if (!crashed_) return false;
  if (may_throw) throw SimulatedCrash{};
  errno = EIO;
  return true;
}

bool FaultyFileSystem::Fails(const std::string& op, const std::string& path) {
  // The count goes up only for the planned operation, as the second test runs only when the first
  // finds a match. With fail_op "write" and fail_at 3, writes 1 and 2 go through, the third fails,
  // and the fourth goes through again.
  if (op != plan_.fail_op || ++op_calls_ != plan_.fail_at) return false;
  trace_.push_back({'!', op, path});
  failed_path_ = path;
  errno = plan_.fail_errno;
  return true;
}

// Asked before the change is made and counted: with crash_after 5 it is true once four changes are
// done. A crash_after of 0 means no crash.
bool FaultyFileSystem::IsCrashPoint() const {
  return plan_.crash_after > 0 && changes_ + 1 == plan_.crash_after;
}

ino_t FaultyFileSystem::InodeOf(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// Called after the real call has succeeded, so the change that triggers the crash is already on
// disk. In the trace '+' marks a change, '-' a call noted without being counted and '!' a planned
// failure.
void FaultyFileSystem::Changed(const std::string& op, const std::string& path, bool may_throw,
                               const std::string& second, ino_t inode) {
  trace_.push_back({'+', op, path, second, inode});
  // Here names last without a directory sync: each noted directory still found at its path has its
  // present entries taken as flushed. File contents still need their own sync.
  if (plan_.names_at_once && Modelled()) {
    for (auto& [key, state] : directories_) {
      struct stat st;
      if (::lstat(state.path.c_str(), &st) == 0 && Key{st.st_dev, st.st_ino} == key) {
        state.flushed = List(state.path);
      }
    }
  }
  // Runs before the count is tested, so the hook also sees the change at which the run crashes.
  if (plan_.after_change) plan_.after_change(trace_.back());
  if (++changes_ != plan_.crash_after) return;
  if (plan_.power_loss) {
    // A cut that cannot be made is a fault of this fake, not of the code it stands under.
    try {
      PowerCut();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "FaultyFileSystem: %s\n", error.what());
      std::abort();
    }
  }
  // Set before the throw, so that calls made while the stack unwinds find the file system dead.
  // Without a throw, the next call that may throw raises the crash.
  crashed_ = true;
  if (may_throw) throw SimulatedCrash{};
}

// Resolves links in the parent only and leaves the last part alone, so an operation on a link
// means the link itself. Going through the descriptor's /proc path gives the right parent even
// after that directory was renamed.
std::pair<std::string, std::string> FaultyFileSystem::Split(int directory,
                                                            const std::string& name) const {
  std::string full =
      name.starts_with('/') || directory == AT_FDCWD ? At(name) : ProcPath(directory) + "/" + name;
  while (full.size() > 1 && full.ends_with('/')) full.pop_back();
  const size_t slash = full.rfind('/');
  return {Real(ParentOf(full)), full.substr(slash + 1)};
}

FaultyFileSystem::Entries FaultyFileSystem::List(const std::string& path) const {
  Entries entries;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) throw std::logic_error("power cut: cannot list " + path);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = path + "/" + name;
    struct stat st;
    // The holding folder is left out; otherwise a rebuild could take the fake's own store for a
    // stray entry and evict it.
    if (::lstat(full.c_str(), &st) != 0 || Real(full) == holding_) continue;
    entries[name] = {{st.st_dev, st.st_ino}, S_ISDIR(st.st_mode), st.st_mode};
  }
  ::closedir(dir);
  return entries;
}

void FaultyFileSystem::NoteDirectory(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const Key key{st.st_dev, st.st_ino};
  // Only the first note counts: it lists the entries before any change, and later notes must not
  // replace them with names that were never flushed.
  if (!directories_.contains(key)) directories_[key] = {path, List(path)};
}

// Must run before the write or truncate. If a file holds "A" and gets "B" and then "C" without a
// sync, the record stays "A". Reading through ProcPath opens the file afresh, so the caller's
// position does not move.
void FaultyFileSystem::NoteFile(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const Key key{st.st_dev, st.st_ino};
  if (!files_.contains(key)) {
    files_[key] = {ReadAll(ProcPath(fd)), st.st_mtim, Real(ProcPath(fd))};
  }
}

// For an open that will truncate: the old data has to be read by path, as it is gone once there is
// a descriptor.
void FaultyFileSystem::NoteFileAt(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const Key key{st.st_dev, st.st_ino};
  if (!files_.contains(key)) files_[key] = {ReadAll(path), st.st_mtim, Real(path)};
}

void FaultyFileSystem::NoteNewFile(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Overwrites any older record, because a new file can get the inode number of a deleted one.
  // Until it is synced, its flushed content is empty.
  files_[{st.st_dev, st.st_ino}] = {"", st.st_mtim, Real(ProcPath(fd))};
}

// Moves the flushed state up to the present one. A file sync covers its data only; its name needs
// a sync of the directory. Files and directories with no record need no update, as no change to
// them has been noted.
void FaultyFileSystem::NoteSync(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  const Key key{st.st_dev, st.st_ino};
  if (S_ISDIR(st.st_mode)) {
    const auto found = directories_.find(key);
    if (found == directories_.end()) return;
    // The directory may have been renamed since it was noted, so its path is read again from the
    // descriptor.
    found->second.path = Real(ProcPath(fd));
    found->second.flushed = List(found->second.path);
  } else if (const auto found = files_.find(key); found != files_.end()) {
    found->second.data = ReadAll(ProcPath(fd));
    found->second.modified = st.st_mtim;
  }
}

std::string FaultyFileSystem::HoldingFolder() {
  if (!holding_.empty()) return holding_;
  // Placed beside the working directory, normally on the same file system, since hard links and
  // renames cannot cross to another. mkdtemp fills in the X's within the string itself.
  std::string name = Real(ParentOf(Real(directory_))) + "/.kxpowerloss-XXXXXX";
  Must(::mkdtemp(name.data()) != nullptr, "make a holding folder beside " + directory_);
  holding_ = name;
  return holding_;
}

// A second hard link keeps the inode and its data alive when the last real name is unlinked or
// renamed over. Directories cannot be hard linked and are skipped, and so is a missing path, such
// as a rename target that does not exist yet.
void FaultyFileSystem::Hold(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  const Key key{st.st_dev, st.st_ino};
  if (held_.contains(key)) return;
  const std::string link =
      HoldingFolder() + "/" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
  if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, link.c_str(), 0) != 0) {
    // Another file system: a copy keeps the data, not the inode.
    Must(errno == EXDEV && S_ISREG(st.st_mode), "hold " + path);
    const int fd =
        ::open(link.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    Must(fd >= 0, "copy " + path);
    WriteAll(fd, ReadAll(path));
    ::close(fd);
  }
  held_[key] = link;
}

// Keeps recorded paths right after a rename, also below the moved directory: from "/t/a" to
// "/t/b", "/t/a/x" becomes "/t/b/x". The added slash keeps "/t/ab" out of it.
void FaultyFileSystem::MovedDirectory(const std::string& from, const std::string& to) {
  for (auto& [key, state] : directories_) {
    if (state.path == from) {
      state.path = to;
    } else if (state.path.starts_with(from + "/")) {
      state.path = to + state.path.substr(from.size());
    }
  }
}

void FaultyFileSystem::Evict(const std::string& path, const Node& node) {
  if (!node.directory) {
    // Held before the unlink, because the same file may be wanted under another name later in the
    // rebuild.
    Hold(path);
    Must(::unlink(path.c_str()) == 0, "remove " + path);
    return;
  }
  // Moved aside, not removed: a directory that was renamed may be wanted under its old name.
  const std::string aside = HoldingFolder() + "/evicted-" + std::to_string(++evicted_);
  Must(::rename(path.c_str(), aside.c_str()) == 0, "move " + path + " aside");
  MovedDirectory(path, aside);
}

void FaultyFileSystem::PlaceDirectory(const std::string& path, const Node& node) {
  const auto found = directories_.find(node.key);
  struct stat st;
  // The recorded path is used only if the same directory is still there; it may be its new name or
  // its place in the holding folder.
  if (found != directories_.end() && ::lstat(found->second.path.c_str(), &st) == 0 &&
      Key{st.st_dev, st.st_ino} == node.key) {
    const std::string from = found->second.path;
    Must(::rename(from.c_str(), path.c_str()) == 0, "move " + from + " back to " + path);
    MovedDirectory(from, path);
    return;
  }
  // A directory that was removed comes back, as a new one with its old entries.
  Must(::mkdir(path.c_str(), node.mode & 07777) == 0, "make " + path + " again");
}

// Puts the flushed entries back in two passes: first everything that does not belong is evicted,
// then missing entries are placed, so that names are free when needed. Say "new" (inode 2) was
// renamed over "cfg" (inode 1) without a directory sync. Inode 2 is held and its name "cfg"
// removed; then inode 1 is linked as "cfg" and inode 2 as "new", if "new" had been flushed.
void FaultyFileSystem::Rebuild(const std::string& path, const Key& key) {
  const auto state = directories_.find(key);
  if (state == directories_.end()) return;  // nothing changed in it
  const Entries flushed = state->second.flushed;
  const Entries now = List(path);
  for (const auto& [name, node] : now) {
    const auto wanted = flushed.find(name);
    if (wanted == flushed.end() || wanted->second.key != node.key) Evict(path + "/" + name, node);
  }
  for (const auto& [name, node] : flushed) {
    const std::string entry = path + "/" + name;
    const auto there = now.find(name);
    const bool in_place = there != now.end() && there->second.key == node.key;
    if (node.directory) {
      if (!in_place) PlaceDirectory(entry, node);
      // Goes down even when the directory is in place, as its own entries may have changed. The
      // old key is passed on purpose: a directory made again has another inode, but its flushed
      // entries are stored under the old one.
      Rebuild(entry, node.key);
    } else if (!in_place) {
      const auto held = held_.find(node.key);
      // UnlinkAt, RenameAt and Evict hold a file before it loses a name, so a missing link here
      // means the model has lost track.
      Must(held != held_.end(), "find the file once named " + entry);
      Must(::linkat(AT_FDCWD, held->second.c_str(), AT_FDCWD, entry.c_str(), 0) == 0,
           "link " + entry + " again");
    }
  }
  state->second.path = path;
}

// Names are restored first and contents second, since a file's data can be written back only once
// it is known where the file can be reached.
void FaultyFileSystem::PowerCut() {
  if (!plan_.power_loss) throw std::logic_error("PowerCut outside the power-loss mode");
  // From each changed directory whose own name did not change: below it, every directory as
  // it was flushed.
  std::vector<std::pair<std::string, Key>> tops;
  for (const auto& [key, state] : directories_) {
    struct stat st, parent;
    if (::lstat(state.path.c_str(), &st) != 0 || Key{st.st_dev, st.st_ino} != key) continue;
    // A directory whose parent is noted too is left to the parent's rebuild, which decides whether
    // it stays, moves or goes.
    if (state.path != "/" && ::lstat(ParentOf(state.path).c_str(), &parent) == 0 &&
        directories_.contains({parent.st_dev, parent.st_ino})) {
      continue;
    }
    tops.emplace_back(state.path, key);
  }
  // The starting points were collected beforehand because Rebuild changes the very paths that the
  // choice above depends on.
  for (const auto& [path, key] : tops) Rebuild(path, key);
  // Then every file written as it was flushed, in place, so that it keeps its inode: found under
  // a name in a changed directory, in the holding folder, or where it was first written.
  std::map<Key, std::string> named;
  for (const auto& [key, state] : directories_) {
    struct stat st;
    // The inode is not compared here: a directory that was made again has a new one, and its files
    // must still be found.
    if (::lstat(state.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    for (const auto& [name, node] : List(state.path))
      named.try_emplace(node.key, state.path + "/" + name);
  }
  // try_emplace keeps the first path found, so a name in a noted directory wins over the held
  // link, and that over the path where the file was first noted.
  for (const auto& [key, link] : held_) named.try_emplace(key, link);
  for (const auto& [key, state] : files_) {
    struct stat st;
    if (::lstat(state.path.c_str(), &st) == 0 && Key{st.st_dev, st.st_ino} == key) {
      named.try_emplace(key, state.path);
    }
  }
  for (const auto& [key, state] : files_) {
    const auto found = named.find(key);
    if (found == named.end()) continue;  // it has no name: gone with the cut
    const std::string& path = found->second;
    // Files that already match are left alone, which also keeps their modification time.
    if (ReadAll(path) == state.data) continue;
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    Must(fd >= 0, "write back " + path);
    WriteAll(fd, state.data);
    // Writing back has set the time to now; the flushed modification time is restored and the
    // access time left as it is.
    const struct timespec times[2] = {{0, UTIME_OMIT}, state.modified};
    ::futimens(fd, times);
    ::close(fd);
  }
  std::error_code ignored;
  if (!holding_.empty()) std::filesystem::remove_all(holding_, ignored);
  // The disk is now the flushed state, so the records start empty again and the destructor finds
  // no folder to remove.
  holding_.clear();
  held_.clear();
  directories_.clear();
  files_.clear();
}

int FaultyFileSystem::OpenAt(int directory, const std::string& name, int flags, mode_t mode) {
  if (Dead()) return -1;
  const std::string path = Named(directory, name);
  trace_.push_back({'-', "open", path});
  if (plan_.before_open) plan_.before_open(path);
  if (Fails("open", path)) return -1;
  // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask must match; a plain test for any bit
  // would take an ordinary directory open for an unnamed file.
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  if (unnamed && WithoutModes(EOPNOTSUPP)) return -1;
  bool created = unnamed;
  // Whether the open will create or truncate can be seen only before it happens. For a new file
  // the parent's entries are noted, for an existing one its old data.
  if (Modelled() && !unnamed && (flags & (O_CREAT | O_TRUNC))) {
    const auto [parent, base] = Split(directory, name);
    const std::string full = parent + "/" + base;
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) {
      created = (flags & O_CREAT) != 0;
      if (created) NoteDirectory(parent);
    } else if (flags & O_TRUNC) {
      NoteFileAt(full);
    }
  }
  const int fd = RealFileSystem().OpenAt(directory, RealName(directory, name), flags, mode);
  if (fd < 0) return fd;
  // Must come before Changed, which may cut the power at once and needs to know that the new
  // file's content was never flushed.
  if (Modelled() && created) NoteNewFile(fd);
  // A crash right after the create leaves the descriptor to the destructor, as a kill leaves
  // it to the kernel.
  paths_[fd] = path;
  // An open with O_CREAT counts as a change even if the file was already there, which matters when
  // choosing crash_after.
  if (flags & (O_CREAT | O_TRUNC)) Changed("create", path);
  return fd;
}

ssize_t FaultyFileSystem::Read(int fd, void* buffer, size_t size) {
  if (Dead()) return -1;
  trace_.push_back({'-', "read", PathOf(fd)});
  if (Fails("read", PathOf(fd))) return -1;
  return RealFileSystem().Read(fd, buffer, size);
}

ssize_t FaultyFileSystem::Write(int fd, const void* buffer, size_t size) {
  if (Dead()) return -1;
  if (Fails("write", PathOf(fd))) return -1;
  // Only the write at which the run crashes is cut short: 100 bytes become 50, and then Changed
  // raises the crash. A single byte cannot be halved and is written whole.
  if (plan_.torn && IsCrashPoint() && size > 1) size /= 2;
  if (Modelled()) NoteFile(fd);
  const ssize_t n = RealFileSystem().Write(fd, buffer, size);
  // The bytes really written are what counts, so a write that fails or takes nothing does not
  // bring the crash nearer.
  if (n > 0) Changed("write", PathOf(fd), true, "", InodeOf(fd));
  return n;
}

int FaultyFileSystem::Sync(int fd) {
  if (Dead()) return -1;
  trace_.push_back({'-', "fsync", PathOf(fd), "", InodeOf(fd)});
  if (Fails("fsync", PathOf(fd))) return -1;
  const int result = RealFileSystem().Sync(fd);
  // Only a sync that succeeded makes the data last; after a failed one a power cut still brings
  // back the older content.
  if (result == 0 && Modelled()) NoteSync(fd);
  return result;
}

int FaultyFileSystem::SyncData(int fd) {
  if (Dead()) return -1;
  // Traced and counted under the same name as Sync and WritePages, so a planned "fsync" failure
  // counts all three kinds of call together.
  trace_.push_back({'-', "fsync", PathOf(fd), "", InodeOf(fd)});
  if (Fails("fsync", PathOf(fd))) return -1;
  const int result = RealFileSystem().SyncData(fd);
  if (result == 0 && Modelled()) NoteSync(fd);
  return result;
}

int FaultyFileSystem::WritePages(int fd) {
  if (Dead()) return -1;
  trace_.push_back({'-', "fsync", PathOf(fd), "pages", InodeOf(fd)});
  if (Fails("fsync", PathOf(fd))) return -1;
  // Written out, not flushed from the disk's cache: nothing of it outlasts a power cut.
  return RealFileSystem().WritePages(fd);
}

// Works after the crash too, so that cleanup can release descriptors. The path is forgotten first,
// as the kernel may give the same number to the next open.
int FaultyFileSystem::Close(int fd) {
  paths_.erase(fd);
  return RealFileSystem().Close(fd);
}

off_t FaultyFileSystem::Seek(int fd, off_t position) {
  if (Dead()) return -1;
  return RealFileSystem().Seek(fd, position);
}

int FaultyFileSystem::Truncate(int fd, off_t size) {
  if (Dead()) return -1;
  // The old content is noted first, since shrinking the file would lose it.
  if (Modelled()) NoteFile(fd);
  const int result = RealFileSystem().Truncate(fd, size);
  if (result == 0) Changed("truncate", PathOf(fd), true, "", InodeOf(fd));
  return result;
}

// Flags, locks and seeks are neither traced nor counted, so adding such calls to the tested code
// does not shift its crash points.
int FaultyFileSystem::GetFlags(int fd) {
  if (Dead()) return -1;
  return RealFileSystem().GetFlags(fd);
}

int FaultyFileSystem::SetFlags(int fd, int flags) {
  if (Dead()) return -1;
  return RealFileSystem().SetFlags(fd, flags);
}

int FaultyFileSystem::Lock(int fd, int operation) {
  if (Dead()) return -1;
  return RealFileSystem().Lock(fd, operation);
}

// A modes_errno other than 0 stands for a mount that keeps no modes or owners. The caller names
// the error to report: modes_errno itself for modes and owners, EPERM for hard links and
// EOPNOTSUPP for unnamed files.
bool FaultyFileSystem::WithoutModes(int error) {
  if (plan_.modes_errno == 0) return false;
  errno = error;
  return true;
}

int FaultyFileSystem::AsMounted(int result, struct stat& status) const {
  // As a mount with umask=022 gives them: every file and folder the same modes.
  if (result == 0 && plan_.modes_errno != 0) status.st_mode = (status.st_mode & S_IFMT) | 0755;
  // The link the power-loss mode holds of a renamed file, for a cut to give its old name back,
  // is no name of the file on the disk it stands for.
  if (result == 0 && S_ISREG(status.st_mode) && status.st_nlink > 1) {
    const auto held = held_.find({status.st_dev, status.st_ino});
    struct stat link;
    // Checked because the held entry may be a copy on another file system, which adds nothing to
    // the link count. With a true link, a count of 2 is reported as 1.
    if (held != held_.end() && ::lstat(held->second.c_str(), &link) == 0 &&
        link.st_dev == status.st_dev && link.st_ino == status.st_ino) {
      --status.st_nlink;
    }
  }
  return result;
}

int FaultyFileSystem::SetMode(int fd, mode_t mode) {
  // Dead is asked first, so after a crash the caller gets the crash and not the mount's error.
  if (Dead() || WithoutModes(plan_.modes_errno)) return -1;
  return RealFileSystem().SetMode(fd, mode);
}

int FaultyFileSystem::SetGroup(int fd, gid_t group) {
  if (Dead() || WithoutModes(plan_.modes_errno)) return -1;
  return RealFileSystem().SetGroup(fd, group);
}

int FaultyFileSystem::SetOwner(int fd, uid_t owner, gid_t group) {
  if (Dead() || WithoutModes(plan_.modes_errno)) return -1;
  return RealFileSystem().SetOwner(fd, owner, group);
}

std::string FaultyFileSystem::MountType(const std::string& path) {
  if (plan_.modes_errno == 0) return RealFileSystem().MountType(At(path));
  return plan_.fusefat ? "fuse.fusefat" : "fuseblk";
}

int FaultyFileSystem::StatOpen(int fd, struct stat& status) {
  if (Dead()) return -1;
  return AsMounted(RealFileSystem().StatOpen(fd, status), status);
}

int FaultyFileSystem::Stat(const std::string& path, struct stat& status) {
  if (Dead()) return -1;
  return AsMounted(RealFileSystem().Stat(At(path), status), status);
}

int FaultyFileSystem::StatLink(const std::string& path, struct stat& status) {
  if (Dead()) return -1;
  return AsMounted(RealFileSystem().StatLink(At(path), status), status);
}

int FaultyFileSystem::StatAt(int directory, const std::string& name, struct stat& status,
                             int flags) {
  if (Dead()) return -1;
  return AsMounted(RealFileSystem().StatAt(directory, RealName(directory, name), status, flags),
                   status);
}

int FaultyFileSystem::StatVolume(const std::string& path, struct statvfs& volume) {
  if (Dead()) return -1;
  return RealFileSystem().StatVolume(At(path), volume);
}

int FaultyFileSystem::Access(const std::string& path, int mode, int flags) {
  if (Dead()) return -1;
  return RealFileSystem().Access(At(path), mode, flags);
}

int FaultyFileSystem::RenameAt(int from_directory, const std::string& from, int to_directory,
                               const std::string& to) {
  if (Dead()) return -1;
  const std::string path = Named(from_directory, from);
  if (Fails("rename", path)) return -1;
  std::string moved_from, moved_to;  // a directory that moves
  struct stat renamed;
  // Read before the rename, because afterwards the old name no longer leads to the file. A failure
  // gives 0 and leaves the error to the rename itself.
  const ino_t inode = RealFileSystem().StatAt(from_directory, RealName(from_directory, from),
                                              renamed, AT_SYMLINK_NOFOLLOW) == 0
                          ? renamed.st_ino
                          : 0;
  if (Modelled()) {
    const auto [from_parent, from_base] = Split(from_directory, from);
    const auto [to_parent, to_base] = Split(to_directory, to);
    NoteDirectory(from_parent);
    NoteDirectory(to_parent);
    struct stat st;
    if (::lstat((from_parent + "/" + from_base).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      moved_from = from_parent + "/" + from_base;
      moved_to = to_parent + "/" + to_base;
      // The moved directory is noted as well, so that its path is followed and a power cut can
      // find it and move it back.
      NoteDirectory(moved_from);
    } else {
      // The file loses its old name too: a cut that gives that name back finds it here.
      Hold(from_parent + "/" + from_base);
    }
    // A file already under the target name would be lost in the rename; its held link lets a cut
    // bring it back.
    Hold(to_parent + "/" + to_base);
  }
  const int result = RealFileSystem().RenameAt(from_directory, RealName(from_directory, from),
                                               to_directory, RealName(to_directory, to));
  // Has to be done before Changed, since a power cut there looks for directories at their recorded
  // paths.
  if (result == 0 && !moved_from.empty()) MovedDirectory(moved_from, moved_to);
  if (result == 0 && plan_.fusefat && inode != 0 && S_ISDIR(renamed.st_mode)) {
    // What fusefat does to a folder it renames: the files in it are gone.
    const auto [to_parent, to_base] = Split(to_directory, to);
    for (const auto& entry : std::filesystem::directory_iterator(to_parent + "/" + to_base)) {
      std::filesystem::remove_all(entry.path());
    }
  }
  if (result == 0) Changed("rename", path, true, Named(to_directory, to), inode);
  return result;
}

int FaultyFileSystem::UnlinkAt(int directory, const std::string& name, int flags) {
  // A staging file's destructor unlinks: no throw here.
  if (Dead(false)) return -1;
  if (Modelled()) {
    const auto [parent, base] = Split(directory, name);
    NoteDirectory(parent);
    if (flags & AT_REMOVEDIR) {
      // Keeps a record of the directory itself, so that after a cut it can be made again and
      // filled with its flushed entries.
      NoteDirectory(parent + "/" + base);
    } else {
      Hold(parent + "/" + base);
    }
  }
  const int result = RealFileSystem().UnlinkAt(directory, RealName(directory, name), flags);
  // Passes false, so a crash here only marks the file system dead and the unlink still returns
  // success; the exception comes with a later call that may throw.
  if (result == 0) Changed("unlink", Named(directory, name), false);
  return result;
}

int FaultyFileSystem::MakeDirectoryAt(int directory, const std::string& name, mode_t mode) {
  if (Dead()) return -1;
  std::string made;
  if (Modelled()) {
    const auto [parent, base] = Split(directory, name);
    NoteDirectory(parent);
    made = parent + "/" + base;
  }
  const int result = RealFileSystem().MakeDirectoryAt(directory, RealName(directory, name), mode);
  struct stat st;
  if (result == 0 && !made.empty() && ::lstat(made.c_str(), &st) == 0) {
    // Assigned, not noted, so that an old record under a reused inode number is replaced.
    directories_[{st.st_dev, st.st_ino}] = {made, {}};  // new: none of its entries flushed
  }
  if (result == 0) Changed("mkdir", Named(directory, name));
  return result;
}

int FaultyFileSystem::LinkAt(int from_directory, const std::string& from, int to_directory,
                             const std::string& to, int flags) {
  if (Dead() || WithoutModes(EPERM)) return -1;
  // Only the directory that gains the name changes, so the source's directory needs no note.
  if (Modelled()) NoteDirectory(Split(to_directory, to).first);
  const int result = RealFileSystem().LinkAt(from_directory, RealName(from_directory, from),
                                             to_directory, RealName(to_directory, to), flags);
  // The new name comes first and the existing one second, the reverse of the order in a rename's
  // trace entry.
  if (result == 0) Changed("link", Named(to_directory, to), true, Named(from_directory, from));
  return result;
}

int FaultyFileSystem::ChangeMode(const std::string& path, mode_t mode) {
  if (Dead() || WithoutModes(plan_.modes_errno)) return -1;
  return RealFileSystem().ChangeMode(At(path), mode);
}

int FaultyFileSystem::LinkOpen(int fd, const std::string& path) {
  if (Dead() || WithoutModes(EPERM)) return -1;
  if (Modelled()) NoteDirectory(Split(AT_FDCWD, path).first);
  const int result = RealFileSystem().LinkOpen(fd, At(path));
  // The inode ties the entry to the earlier writes and syncs, which matters for a file that had no
  // name until now. After a cut the name lasts only if the directory was synced, and the data only
  // if the file was.
  if (result == 0) Changed("link", path, true, PathOf(fd), InodeOf(fd));
  return result;
}

std::optional<std::vector<std::string>> FaultyFileSystem::ListDirectory(
    const std::string& directory) {
  if (Dead()) return std::nullopt;
  return RealFileSystem().ListDirectory(At(directory));
}

std::optional<std::vector<std::string>> FaultyFileSystem::ListOpenDirectory(int fd) {
  if (Dead(false)) {
    // The caller gives up the descriptor with this call, so it is closed even when nothing can be
    // listed.
    Close(fd);
    return std::nullopt;
  }
  // Forgotten before it is handed on, so that the destructor does not close a number that may by
  // then belong to another file.
  paths_.erase(fd);
  return RealFileSystem().ListOpenDirectory(fd);
}

std::optional<std::string> FaultyFileSystem::RealPath(const std::string& path) {
  if (Dead()) return std::nullopt;
  return RealFileSystem().RealPath(At(path));
}

std::optional<std::string> FaultyFileSystem::CanonicalName(const std::string& path) {
  if (Dead()) return std::nullopt;
  return RealFileSystem().CanonicalName(At(path));
}

mode_t FaultyFileSystem::CreationMask() { return RealFileSystem().CreationMask(); }

std::optional<std::string> FaultyFileSystem::MakeTemporaryDirectory(const std::string& pattern) {
  if (Dead()) return std::nullopt;
  std::optional<std::string> made = RealFileSystem().MakeTemporaryDirectory(At(pattern));
  // Counted as a "mkdir", so it takes a place among the crash points like MakeDirectoryAt.
  if (made) Changed("mkdir", *made);
  return made;
}

// Changes only directory_, not the process's own working directory, so the test and other fakes in
// the same process are not moved. Since no real chdir is made, ENOTDIR has to be set by hand.
int FaultyFileSystem::ChangeDirectory(const std::string& path) {
  if (Dead()) return -1;
  struct stat st;
  if (::stat(At(path).c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  directory_ = Real(At(path));
  return 0;
}

int FaultyFileSystem::ChangeDirectoryOpen(int fd) {
  if (Dead()) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  // The path is fixed at this moment; a later rename of that directory is not followed.
  directory_ = Real(ProcPath(fd));
  return 0;
}

}  // namespace kx::test
