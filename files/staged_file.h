// The crash-safe way every game file and the control file are rewritten: the new content goes
// to a staging file in the target's directory, is flushed to the disk and is then renamed over
// the target. The target's name therefore always refers to a complete file, old or new.
//
// The staging file is made so that no one else can hold or redirect it: it is created unnamed
// (O_TMPFILE) and given a name only at the commit, an unpredictable one made exclusively, which
// is at once renamed over the target. Where the file system has no unnamed files, it is created
// exclusively under such a name at once, never through a link. A staging file that a killed run
// left behind is named "<target>.kxnew-XXXXXX".
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/content_hash.h"
#include "files/dos_file.h"
#include "files/file_identity.h"

namespace kx {

// What a target that is a symbolic link means.
enum class LinkRule {
  // A game file the sysop keeps elsewhere: the file the link leads to is rewritten, in its own
  // directory, and the link stays. Only links of the user who runs the program (or of root) are
  // followed; a link planted by another user is refused.
  kRewriteLinked,
  // A file the program makes itself (the error file, a copy): a link at its name is replaced by
  // the new file, never followed.
  kReplaceLink,
};

// A file as a program read it: where it lay, which tells quickly that it is unchanged, and what
// it held, which decides when the first does not match (a copy, a snapshot, a file system that
// caches attributes all move a file without changing it).
struct FileAsRead {
  FileIdentity identity;
  Fingerprint content;
};

// Whether the file at `path` is still the one `read` describes (for nothing: still missing):
// where it lay with the same times, or else the same bytes.
bool StillAsRead(FileSystem& files, const std::string& path, const std::optional<FileAsRead>& read);
// The file at `path` as it is now, for a later StillAsRead; nothing when it is not there.
std::optional<FileAsRead> FileAsItIs(FileSystem& files, const std::string& path);

// Flushes that can wait until a program says it is done: the directories whose renames have not
// been flushed yet (a run that replaces several files in one directory flushes it once), and
// scratch files that nothing needs before then (each is flushed once, as it stands at the end,
// however often it was replaced).
class DeferredFlushes {
 public:
  explicit DeferredFlushes(FileSystem& files) : file_system_(&files) {}

  void Note(const std::string& directory);
  void NoteFile(const std::string& path);
  // Flushes every noted file, then every noted directory. Throws DosError when one cannot be
  // flushed.
  void FlushAll();
  bool empty() const { return directories_.empty() && files_.empty(); }

 private:
  FileSystem* file_system_;
  std::vector<std::string> directories_;
  std::vector<std::string> files_;
};

// How durable a commit is.
enum class Durability {
  // The file is flushed before the rename and the directory after it: on the disk when Commit
  // returns. With a DeferredFlushes given, the directory is noted there instead.
  kDurable,
  // A scratch file the program itself reads back: the rename still makes it whole or absent
  // after a kill, but the file and its directory are flushed only at the end, through the
  // DeferredFlushes given (without one, not at all).
  kScratch,
};

class StagedFile {
 public:
  // Creates the staging file for `target` (a host path). The new file takes the permissions and
  // group of the existing target; a target that is not there yet gives 0666 less the umask.
  // Throws DosError when the staging file cannot be made, and Refusal for a link at `target`
  // that another user owns (kRewriteLinked).
  StagedFile(FileSystem& files, std::string target, LinkRule links = LinkRule::kRewriteLinked);
  // Without a Commit(), the staging file goes and the target stays as it was.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // The new file takes the permissions and group of `source` (a copy made of it, a file derived
  // from it) instead of those of the target, so that it is never open to more users than the
  // data it holds. Best effort: a source that cannot be examined changes nothing.
  void TakeModeFrom(const std::string& source);
  // The same from the status `source` of a file.
  void TakeMode(const struct stat& source);

  // Gives the new file `owner` and `group` (which only root can give another user), keeping
  // its permissions. Throws DosError (access denied) when the file system refuses.
  void GiveTo(uid_t owner, gid_t group);

  // Makes Commit() refuse, leaving the target alone, unless the file at the target is still
  // `identity` (the file the caller read) or, for nothing, still missing: someone else changed
  // it meanwhile, and replacing it would lose that change.
  // The file counts as still the one read when it lies where it lay with the same times, or else
  // when it holds the same bytes.
  void ExpectTarget(std::optional<FileAsRead> read);

  // Flushes of the directory after the commit (and for kScratch, of the file) go to `flushes`
  // (which must outlive the commit) instead of being made at once.
  void SetDurability(Durability durability, DeferredFlushes* flushes = nullptr) {
    durability_ = durability;
    deferred_ = flushes;
  }

  // Keeps a fingerprint of every byte written from now on; call before the first Write.
  void KeepFingerprint() { hasher_.emplace(); }
  // The fingerprint of what was written. REQUIRES: KeepFingerprint() before the writes.
  Fingerprint WrittenFingerprint();

  // Buffers the bytes and writes them to the staging file in large pieces.
  void Write(const void* buffer, size_t size);

  // Writes the buffered bytes and flushes the staging file to the disk; the target is not
  // touched yet. Lets a caller prepare two files before it renames either.
  void Sync();

  // The staging file as it is now: the identity the target will have after the commit, since
  // the rename keeps the inode and the times of the content.
  FileIdentity Identity();

  // Flushes and closes the staging file, renames it over the target and flushes the directory.
  // On failure the staging file is removed and the target is unchanged; a target that is no
  // longer the one expected throws Refusal.
  void Commit();

  // The path given, and the file that is replaced (the file a kRewriteLinked link leads to).
  const std::string& target() const { return target_; }
  const std::string& replaced_path() const { return replaced_; }

  // Staging files of `target` that a killed process left behind, as paths. Only a process that
  // knows no other one is writing `target` (it holds the universe lock) may remove them.
  static std::vector<std::string> LeftoversOf(FileSystem& files, const std::string& target,
                                              LinkRule links = LinkRule::kRewriteLinked);
  static void RemoveLeftoversOf(FileSystem& files, const std::string& target,
                                LinkRule links = LinkRule::kRewriteLinked);

 private:
  void Flush();
  void CheckTarget() const;
  void LinkIntoPlace();

  FileSystem& files_;
  std::string target_;
  std::string replaced_;      // target_, or the file its link leads to
  std::string staging_path_;  // empty while the staging file has no name
  DosFile file_;
  std::vector<uint8_t> buffer_;
  bool expect_ = false;
  std::optional<FileAsRead> expected_;
  Durability durability_ = Durability::kDurable;
  DeferredFlushes* deferred_ = nullptr;
  std::optional<ContentHasher> hasher_;
  std::optional<Fingerprint> fingerprint_;
  bool committed_ = false;
};

}  // namespace kx
