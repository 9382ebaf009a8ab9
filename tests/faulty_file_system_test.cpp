// The file system in force and the faulty one the crash and fault tests stand on: a failure
// comes at the chosen call with the chosen errno, a crash after the chosen change lets nothing
// more reach the disk, and relative names are taken from the fake's own directory.
#include "tests/faulty_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/file_system.h"
#include "common/staged_file.h"
#include "common/text_file.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

void Replace(const std::string& path, const std::string& content) {
  StagedFile file(path);
  file.Write(content.data(), content.size());
  file.Commit();
}

TEST(FileSystemTest, TheMachinesIsInForceUnlessAScopeSaysOtherwise) {
  ScratchDir scratch;
  EXPECT_EQ(&Files(), &RealFileSystem());
  FaultyFileSystem outer(scratch.path());
  {
    const ScopedFileSystem in_force(outer);
    EXPECT_EQ(&Files(), &outer);
    FaultyFileSystem inner(scratch.path());
    {
      const ScopedFileSystem nested(inner);
      EXPECT_EQ(&Files(), &inner);
    }
    EXPECT_EQ(&Files(), &outer);
  }
  EXPECT_EQ(&Files(), &RealFileSystem());
}

TEST(FaultyFileSystemTest, RelativeNamesAreTakenFromItsDirectoryAndTraced) {
  ScratchDir scratch;
  MakeDirectory("tree");
  FaultyFileSystem files(scratch.path() + "/tree");
  {
    const ScopedFileSystem in_force(files);
    Replace("GAME.DAT", "new");
  }
  EXPECT_EQ(ReadFile("tree/GAME.DAT"), "new");
  EXPECT_FALSE(Exists("GAME.DAT"));
  std::vector<std::string> changes;
  for (const TraceLine& line : files.trace()) {
    if (line.kind == '+') changes.push_back(line.op);
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"write", "link", "rename"}));
}

TEST(FaultyFileSystemTest, TheChosenCallFailsWithTheChosenErrno) {
  struct Case {
    const char* op;
    int at;
    int error;
    int code;  // the DOS error the failure becomes
  };
  const Case cases[] = {
      {"open", 1, EACCES, kAccessDenied},
      {"write", 1, ENOSPC, kDiskWriteError},
      {"fsync", 1, EIO, kDiskWriteError},
      {"rename", 1, EIO, kDiskWriteError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    ScratchDir scratch;
    WriteFile("GAME.DAT", "old");
    FaultPlan plan;
    plan.fail_op = c.op;
    plan.fail_at = c.at;
    plan.fail_errno = c.error;
    FaultyFileSystem files(scratch.path(), plan);
    {
      const ScopedFileSystem in_force(files);
      ExpectDosError(c.code, [] { Replace("GAME.DAT", "new"); });
    }
    EXPECT_FALSE(files.failed_path().empty());
    EXPECT_EQ(ReadFile("GAME.DAT"), "old");
  }
}

TEST(FaultyFileSystemTest, NothingReachesTheDiskAfterTheCrash) {
  ScratchDir scratch;
  WriteFile("GAME.DAT", "old");
  FaultPlan plan;
  plan.crash_after = 1;  // the staging file's write
  FaultyFileSystem files(scratch.path(), plan);
  {
    const ScopedFileSystem in_force(files);
    EXPECT_THROW(Replace("GAME.DAT", "new"), SimulatedCrash);
    EXPECT_TRUE(files.crashed());
    // Every later call fails and changes nothing, as in a process that is gone; one that a
    // destructor may make (an unlink) fails without throwing.
    EXPECT_THROW(DosFile::OpenRead("GAME.DAT"), SimulatedCrash);
    ExpectDosError(kDiskWriteError, [] { RemoveFile("GAME.DAT"); });
  }
  EXPECT_EQ(ReadFile("GAME.DAT"), "old");
}

TEST(FaultyFileSystemTest, ATornWriteWritesHalfAndCrashes) {
  ScratchDir scratch;
  FaultPlan plan;
  plan.crash_after = 2;  // the create, then the write
  plan.torn = true;
  FaultyFileSystem files(scratch.path(), plan);
  {
    const ScopedFileSystem in_force(files);
    DosFile file = DosFile::Create("LOG.TXT");
    EXPECT_THROW(file.Write("12345678", 8), SimulatedCrash);
  }
  EXPECT_EQ(ReadFile("LOG.TXT"), "1234");
}

// Every file under `root`, by its path from there, with its content.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = std::filesystem::relative(entry.path(), root).string();
    tree[name] = entry.is_directory() ? "(folder)" : ReadFile(entry.path());
  }
  return tree;
}

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void WriteNew(const std::string& path, const std::string& content, bool flush) {
  DosFile file = DosFile::Create(path);
  file.Write(content.data(), content.size());
  if (flush) file.Sync();
}

void Append(const std::string& path, const std::string& content, bool flush) {
  DosFile file = DosFile::OpenAppend(path);
  file.Write(content.data(), content.size());
  if (flush) file.Sync();
}

// What a power cut keeps of a few changes to a tree of two files (GAME.DAT "old", and LOG.TXT
// "one" in the folder LOGS), each flushed or not.
TEST(FaultyFileSystemTest, APowerCutKeepsWhatWasFlushedAndNothingElse) {
  using Listing = std::map<std::string, std::string>;
  const Listing start{{"GAME.DAT", "old"}, {"LOGS", "(folder)"}, {"LOGS/LOG.TXT", "one"}};
  struct Case {
    const char* name;
    std::function<void()> changes;
    Listing after;  // the tree after the cut
  };
  auto with = [&](std::initializer_list<std::pair<const std::string, std::string>> changed,
                  std::initializer_list<std::string> gone = {}) {
    Listing tree = start;
    for (const auto& [name, content] : changed) tree[name] = content;
    for (const std::string& name : gone) tree.erase(name);
    return tree;
  };
  const Case cases[] = {
      {"written and flushed", [] { Append("LOGS/LOG.TXT", "two", true); },
       with({{"LOGS/LOG.TXT", "onetwo"}})},
      {"written, not flushed", [] { Append("LOGS/LOG.TXT", "two", false); }, start},
      {"written, only written out",
       [] {
         DosFile file = DosFile::OpenAppend("LOGS/LOG.TXT");
         file.Write("two", 3);
         ASSERT_EQ(Files().WritePages(file.fd()), 0);
       },
       start},
      {"written, flushed, written again",
       [] {
         DosFile file = DosFile::OpenAppend("LOGS/LOG.TXT");
         file.Write("two", 3);
         file.Sync();
         file.Write("three", 5);
       },
       with({{"LOGS/LOG.TXT", "onetwo"}})},
      {"emptied, not flushed", [] { DosFile::OpenReadWrite("GAME.DAT").Truncate(0); }, start},
      {"created and flushed, its folder not", [] { WriteNew("NEW.DAT", "new", true); }, start},
      {"created and its folder flushed, the file not",
       [] {
         WriteNew("NEW.DAT", "new", false);
         SyncDirectoryOf("NEW.DAT");
       },
       with({{"NEW.DAT", ""}})},
      {"created, file and folder flushed",
       [] {
         WriteNew("NEW.DAT", "new", true);
         SyncDirectoryOf("NEW.DAT");
       },
       with({{"NEW.DAT", "new"}})},
      {"renamed over, file flushed, folder not",
       [] {
         WriteNew("GAME.NEW", "new", true);
         RenameFile("GAME.NEW", "GAME.DAT");
       },
       start},
      {"renamed over, file and folder flushed",
       [] {
         WriteNew("GAME.NEW", "new", true);
         RenameFile("GAME.NEW", "GAME.DAT");
         SyncDirectoryOf("GAME.DAT");
       },
       with({{"GAME.DAT", "new"}})},
      {"renamed over, folder flushed, file not",
       [] {
         WriteNew("GAME.NEW", "new", false);
         RenameFile("GAME.NEW", "GAME.DAT");
         SyncDirectoryOf("GAME.DAT");
       },
       with({{"GAME.DAT", ""}})},
      {"replaced through a staging file", [] { Replace("GAME.DAT", "new"); },
       with({{"GAME.DAT", "new"}})},
      {"removed, folder not flushed", [] { RemoveFile("GAME.DAT"); }, start},
      {"removed, folder flushed",
       [] {
         RemoveFile("GAME.DAT");
         SyncDirectoryOf("GAME.DAT");
       },
       with({}, {"GAME.DAT"})},
      {"folder made, filled and renamed; only the files and the new folder flushed",
       [] {
         ASSERT_EQ(Files().MakeDirectoryAt(AT_FDCWD, "PART", 0700), 0);
         WriteNew("PART/KEPT.DAT", "kept", true);
         SyncDirectoryOf("PART/KEPT.DAT");
         RenameFile("PART", "GEN");
       },
       start},
      {"folder made, filled, renamed and flushed",
       [] {
         ASSERT_EQ(Files().MakeDirectoryAt(AT_FDCWD, "PART", 0700), 0);
         WriteNew("PART/KEPT.DAT", "kept", true);
         SyncDirectoryOf("PART/KEPT.DAT");
         RenameFile("PART", "GEN");
         SyncDirectoryOf("GEN");
       },
       with({{"GEN", "(folder)"}, {"GEN/KEPT.DAT", "kept"}})},
      {"folder emptied and removed, nothing flushed",
       [] {
         RemoveFile("LOGS/LOG.TXT");
         ASSERT_EQ(Files().UnlinkAt(AT_FDCWD, "LOGS", AT_REMOVEDIR), 0);
       },
       start},
      {"linked under a second name, not flushed",
       [] { ASSERT_EQ(Files().LinkAt(AT_FDCWD, "GAME.DAT", AT_FDCWD, "COPY.DAT", 0), 0); }, start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    MakeDirectory("tree");
    WriteFile("tree/GAME.DAT", "old");
    MakeDirectory("tree/LOGS");
    WriteFile("tree/LOGS/LOG.TXT", "one");
    const ino_t game = InodeOf("tree/GAME.DAT"), log = InodeOf("tree/LOGS/LOG.TXT");
    FaultPlan plan;
    plan.power_loss = true;
    FaultyFileSystem files(scratch.path() + "/tree", plan);
    {
      const ScopedFileSystem in_force(files);
      c.changes();
      files.PowerCut();
    }
    EXPECT_EQ(Tree(scratch.path() + "/tree"), c.after);
    // A file the cut gives back is the file that was there, not a copy of it.
    if (c.after.contains("GAME.DAT") && c.after.at("GAME.DAT") == "old") {
      EXPECT_EQ(InodeOf("tree/GAME.DAT"), game);
    }
    if (c.after.contains("LOGS/LOG.TXT")) {
      EXPECT_EQ(InodeOf("tree/LOGS/LOG.TXT"), log);
    }
    // Nothing of the fake's own (its holding folder) is left beside the tree.
    EXPECT_EQ(Tree(scratch.path()).size(), c.after.size() + 1);
  }
}

// The cut at the crash point: a staging file renamed over its target and not yet followed by
// the flush of the directory leaves the old file; after the flush, the new one.
TEST(FaultyFileSystemTest, ACrashInPowerLossModeLosesWhatWasNotFlushed) {
  for (const int crash_after : {1, 2, 3}) {  // the staging file's write, its link, the rename
    SCOPED_TRACE(crash_after);
    ScratchDir scratch;
    WriteFile("GAME.DAT", "old");
    WriteFile("LOG.TXT", "one");
    FaultPlan plan;
    plan.crash_after = crash_after;
    plan.power_loss = true;
    FaultyFileSystem files(scratch.path(), plan);
    {
      const ScopedFileSystem in_force(files);
      EXPECT_THROW(Replace("GAME.DAT", "new"), SimulatedCrash);
    }
    EXPECT_TRUE(files.crashed());
    EXPECT_EQ(Tree(scratch.path()),
              (std::map<std::string, std::string>{{"GAME.DAT", "old"}, {"LOG.TXT", "one"}}));
  }
  ScratchDir scratch;
  WriteFile("GAME.DAT", "old");
  FaultPlan plan;
  plan.crash_after = 4;  // the first change after the replacement
  plan.power_loss = true;
  FaultyFileSystem files(scratch.path(), plan);
  {
    const ScopedFileSystem in_force(files);
    Replace("GAME.DAT", "new");
    EXPECT_THROW(WriteNew("LATER.DAT", "later", true), SimulatedCrash);
  }
  EXPECT_EQ(Tree(scratch.path()), (std::map<std::string, std::string>{{"GAME.DAT", "new"}}));
}

TEST(FaultyFileSystemTest, APowerCutIsOnlyForThePowerLossMode) {
  ScratchDir scratch;
  FaultyFileSystem files(scratch.path());
  EXPECT_THROW(files.PowerCut(), std::logic_error);
}

}  // namespace
}  // namespace kx::test
