#include "files/staged_file.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "files/dos_error.h"
#include "files/file_system.h"
#include "files/permissions.h"
#include "files/trust.h"

namespace kx {
namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr char kStagingMark[] = ".kxnew-";
constexpr size_t kSuffixLength = 6;
constexpr int kNameTries = 100;

// The file that `target` stands for under `links`. A link of another user (not root) is refused
// under kRewriteLinked: it may have been planted to make this run overwrite the file it leads to.
std::string ReplacedPath(FileSystem& files, const std::string& target, LinkRule links) {
  struct stat st;
  if (links == LinkRule::kReplaceLink || files.StatLink(target, st) != 0 || !S_ISLNK(st.st_mode)) {
    return target;
  }
  if (!FollowsLink(st, ::geteuid())) {
    throw Refusal(PrintableName(target) + " is a link that belongs to user " +
                  UserNameOf(st.st_uid) +
                  "; only links of the user who runs the program are followed. Check the link "
                  "and replace it by the file or by a link of your own.");
  }
  std::optional<std::string> resolved = files.RealPath(target);
  if (!resolved) ThrowFileError(errno, FileOp::kCreate, target);
  return *resolved;
}

// Six characters no one can guess, for a staging name.
std::string RandomSuffix() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kSuffixLength];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowFileError(errno, FileOp::kCreate, "/dev/urandom");
    filled += static_cast<size_t>(n);
  }
  std::string suffix;
  for (const unsigned char b : bytes) suffix += kAlphabet[b % (sizeof kAlphabet - 1)];
  return suffix;
}

std::string StagingNameFor(const std::string& replaced) {
  return replaced + kStagingMark + RandomSuffix();
}

DosFile CreateStagingFile(FileSystem& files, const std::string& replaced,
                          std::string& staging_path) {
  // A failed write names the file that the sysop knows, which the staging file becomes.
  std::optional<DosFile> unnamed = DosFile::CreateUnnamed(files, DirectoryOf(replaced), replaced);
  if (unnamed) return std::move(*unnamed);
  for (int attempt = 1;; ++attempt) {
    staging_path = StagingNameFor(replaced);
    std::optional<DosFile> named = DosFile::CreateExclusive(files, staging_path);
    if (named) {
      named->ReportAs(replaced);
      return std::move(*named);
    }
    if (attempt == kNameTries) ThrowFileError(EEXIST, FileOp::kCreate, staging_path);
  }
}

}  // namespace

StagedFile::StagedFile(FileSystem& files, std::string target, LinkRule links)
    : files_(files),
      target_(std::move(target)),
      replaced_(ReplacedPath(files_, target_, links)),
      file_(CreateStagingFile(files_, replaced_, staging_path_)) {
  struct stat st;
  if (files_.StatLink(replaced_, st) == 0 && S_ISREG(st.st_mode)) {
    TakeModeFrom(replaced_);
  } else {
    (void)!files_.SetMode(file_.fd(), 0666 & ~files_.CreationMask());
  }
}

StagedFile::~StagedFile() {
  if (!committed_ && !staging_path_.empty()) files_.Unlink(staging_path_);
}

void StagedFile::TakeModeFrom(const std::string& source) {
  struct stat st;
  if (files_.Stat(source, st) == 0) TakeMode(st);
}

void StagedFile::TakeMode(const struct stat& st) {
  // Best effort: the permissions of the file and its group, never its owner.
  (void)!files_.SetMode(file_.fd(), st.st_mode & 0777);
  struct stat own;
  if (files_.StatOpen(file_.fd(), own) == 0 && own.st_gid != st.st_gid) {
    (void)!files_.SetGroup(file_.fd(), st.st_gid);
  }
}

bool StillAsRead(FileSystem& files, const std::string& path,
                 const std::optional<FileAsRead>& read) {
  struct stat st;
  if (files.Stat(path, st) != 0) {
    // Only a name that is not there is missing: one that cannot be examined (EACCES, EIO) may
    // lead to anything.
    return !read && (errno == ENOENT || errno == ENOTDIR);
  }
  if (!read) return false;
  return FileIdentity::Of(st) == read->identity || FingerprintOfFile(files, path) == read->content;
}

std::optional<FileAsRead> FileAsItIs(FileSystem& files, const std::string& path) {
  const std::optional<FileIdentity> identity = FileIdentity::OfPath(files, path);
  const std::optional<Fingerprint> content = FingerprintOfFile(files, path);
  if (!identity || !content) return std::nullopt;
  return FileAsRead{*identity, *content};
}

void DeferredFlushes::Note(const std::string& directory) {
  if (std::find(directories_.begin(), directories_.end(), directory) == directories_.end()) {
    directories_.push_back(directory);
  }
}

void DeferredFlushes::NoteFile(const std::string& path) {
  if (std::find(files_.begin(), files_.end(), path) == files_.end()) files_.push_back(path);
}

void DeferredFlushes::FlushAll() {
  while (!files_.empty()) {
    // A scratch file that a later step removed or replaced by a name of its own needs nothing.
    if (InspectFile(*file_system_, files_.back()).regular()) {
      DosFile file = DosFile::OpenRead(*file_system_, files_.back());
      file.Sync();
      file.Close();
    }
    files_.pop_back();
  }
  while (!directories_.empty()) {
    SyncDirectoryOf(*file_system_, directories_.back() + "/.");
    directories_.pop_back();
  }
}

void StagedFile::GiveTo(uid_t owner, gid_t group) {
  // The staging file has no set-user or set-group bit for the change of owner to clear.
  if (files_.SetOwner(file_.fd(), owner, group) != 0) {
    const int error = errno;
    // A disk that keeps no owners (FAT, exFAT) gives every file the mount's: one that has the
    // owner and group asked for already needs no change.
    struct stat st;
    if (ModesNotKept(error) && files_.StatOpen(file_.fd(), st) == 0 && st.st_uid == owner &&
        st.st_gid == group) {
      return;
    }
    ThrowFileError(error, FileOp::kCreate, target_);
  }
}

void StagedFile::ExpectTarget(std::optional<FileAsRead> read) {
  expect_ = true;
  expected_ = std::move(read);
}

Fingerprint StagedFile::WrittenFingerprint() {
  if (!fingerprint_) fingerprint_ = Fingerprint{hasher_->size(), hasher_->Finish()};
  return *fingerprint_;
}

void StagedFile::Write(const void* buffer, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (hasher_) hasher_->Add(bytes, size);
  if (buffer_.size() + size > kBufferSize) Flush();
  if (size >= kBufferSize) {
    file_.Write(bytes, size);
  } else {
    buffer_.insert(buffer_.end(), bytes, bytes + size);
  }
}

void StagedFile::Flush() {
  if (buffer_.empty()) return;
  file_.Write(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void StagedFile::Sync() {
  Flush();
  file_.Sync();
}

FileIdentity StagedFile::Identity() {
  Flush();
  return FileIdentity::Of(file_);
}

void StagedFile::CheckTarget() const {
  if (!expect_ || StillAsRead(files_, replaced_, expected_)) return;
  throw Refusal(PrintableName(replaced_) +
                " was changed by another program while kxkorvex ran; it is left as that program "
                "left it. Run kxkorvex again when the game is not writing its files.");
}

void StagedFile::LinkIntoPlace() {
  if (!staging_path_.empty()) return;  // made under its name
  for (int attempt = 1;; ++attempt) {
    const std::string name = StagingNameFor(replaced_);
    if (files_.LinkOpen(file_.fd(), name) == 0) {
      staging_path_ = name;
      return;
    }
    if (errno != EEXIST || attempt == kNameTries) {
      ThrowFileError(errno, FileOp::kCreate, name);
    }
  }
}

void StagedFile::Commit() {
  if (durability_ == Durability::kDurable) {
    Sync();
  } else {
    Flush();
  }
  CheckTarget();
  LinkIntoPlace();
  file_.Close();
  RenameFile(files_, staging_path_, replaced_);
  committed_ = true;
  if (durability_ == Durability::kScratch) {
    if (deferred_ != nullptr) deferred_->NoteFile(replaced_);
  }
  if (deferred_ != nullptr) {
    deferred_->Note(DirectoryOf(replaced_));
  } else if (durability_ == Durability::kDurable) {
    SyncDirectoryOf(files_, replaced_);
  }
}

std::vector<std::string> StagedFile::LeftoversOf(FileSystem& files, const std::string& target,
                                                 LinkRule links) {
  std::string replaced;
  try {
    replaced = ReplacedPath(files, target, links);
  } catch (const std::runtime_error&) {
    // A link that leads nowhere, or one that is refused: no staging file of it can have been
    // made, and replacing it is refused when it comes to that.
    return {};
  }
  const std::string directory = DirectoryOf(replaced);
  const std::string prefix = BaseNameOf(replaced) + kStagingMark;
  std::vector<std::string> found;
  const std::optional<std::vector<std::string>> names = files.ListDirectory(directory);
  if (!names) return found;
  for (const std::string& name : *names) {
    if (name.size() == prefix.size() + kSuffixLength && name.starts_with(prefix)) {
      found.push_back(directory + "/" + name);
    }
  }
  return found;
}

void StagedFile::RemoveLeftoversOf(FileSystem& files, const std::string& target, LinkRule links) {
  // unlink removes a name, never what a link there leads to.
  for (const std::string& path : LeftoversOf(files, target, links)) {
    RemoveFileIfExists(files, path);
  }
}

}  // namespace kx
