// The faulty file system the crash and fault tests stand on: a failure
// comes at the chosen call with the chosen errno, a crash after the chosen change lets nothing
// more reach the disk, and relative names are taken from the fake's own directory.
#include "tests/faulty_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/file_system.h"
#include "files/staged_file.h"
#include "files/text_file.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

void Replace(FileSystem& files, const std::string& path, const std::string& content) {
  StagedFile file(files, path);
  file.Write(content.data(), content.size());
  file.Commit();
}

TEST(FaultyFileSystemTest, RelativeNamesAreTakenFromItsDirectoryAndTraced) {
  ScratchDir scratch;
  MakeDirectory("tree");
  FaultyFileSystem files(scratch.path() + "/tree");
  { Replace(files, "GAME.DAT", "new"); }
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
      ExpectDosError(c.code, [&] { Replace(files, "GAME.DAT", "new"); });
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
    EXPECT_THROW(Replace(files, "GAME.DAT", "new"), SimulatedCrash);
    EXPECT_TRUE(files.crashed());
    // Every later call fails and changes nothing, as in a process that is gone; one that a
    // destructor may make (an unlink) fails without throwing.
    EXPECT_THROW(DosFile::OpenRead(files, "GAME.DAT"), SimulatedCrash);
    ExpectDosError(kDiskWriteError, [&] { RemoveFile(files, "GAME.DAT"); });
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
    DosFile file = DosFile::Create(files, "LOG.TXT");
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

void WriteNew(FileSystem& files, const std::string& path, const std::string& content, bool flush) {
  DosFile file = DosFile::Create(files, path);
  file.Write(content.data(), content.size());
  if (flush) file.Sync();
}

void Append(FileSystem& files, const std::string& path, const std::string& content, bool flush) {
  DosFile file = DosFile::OpenAppend(files, path);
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
    std::function<void(FileSystem&)> changes;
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
      {"written and flushed", [](FileSystem& files) { Append(files, "LOGS/LOG.TXT", "two", true); },
       with({{"LOGS/LOG.TXT", "onetwo"}})},
      {"written, not flushed",
       [](FileSystem& files) { Append(files, "LOGS/LOG.TXT", "two", false); }, start},
      {"written, only written out",
       [](FileSystem& files) {
         DosFile file = DosFile::OpenAppend(files, "LOGS/LOG.TXT");
         file.Write("two", 3);
         ASSERT_EQ(files.WritePages(file.fd()), 0);
       },
       start},
      {"written, flushed, written again",
       [](FileSystem& files) {
         DosFile file = DosFile::OpenAppend(files, "LOGS/LOG.TXT");
         file.Write("two", 3);
         file.Sync();
         file.Write("three", 5);
       },
       with({{"LOGS/LOG.TXT", "onetwo"}})},
      {"emptied, not flushed",
       [](FileSystem& files) { DosFile::OpenReadWrite(files, "GAME.DAT").Truncate(0); }, start},
      {"created and flushed, its folder not",
       [](FileSystem& files) { WriteNew(files, "NEW.DAT", "new", true); }, start},
      {"created and its folder flushed, the file not",
       [](FileSystem& files) {
         WriteNew(files, "NEW.DAT", "new", false);
         SyncDirectoryOf(files, "NEW.DAT");
       },
       with({{"NEW.DAT", ""}})},
      {"created, file and folder flushed",
       [](FileSystem& files) {
         WriteNew(files, "NEW.DAT", "new", true);
         SyncDirectoryOf(files, "NEW.DAT");
       },
       with({{"NEW.DAT", "new"}})},
      {"renamed over, file flushed, folder not",
       [](FileSystem& files) {
         WriteNew(files, "GAME.NEW", "new", true);
         RenameFile(files, "GAME.NEW", "GAME.DAT");
       },
       start},
      {"renamed over, file and folder flushed",
       [](FileSystem& files) {
         WriteNew(files, "GAME.NEW", "new", true);
         RenameFile(files, "GAME.NEW", "GAME.DAT");
         SyncDirectoryOf(files, "GAME.DAT");
       },
       with({{"GAME.DAT", "new"}})},
      {"renamed over, folder flushed, file not",
       [](FileSystem& files) {
         WriteNew(files, "GAME.NEW", "new", false);
         RenameFile(files, "GAME.NEW", "GAME.DAT");
         SyncDirectoryOf(files, "GAME.DAT");
       },
       with({{"GAME.DAT", ""}})},
      {"replaced through a staging file",
       [](FileSystem& files) { Replace(files, "GAME.DAT", "new"); }, with({{"GAME.DAT", "new"}})},
      {"removed, folder not flushed", [](FileSystem& files) { RemoveFile(files, "GAME.DAT"); },
       start},
      {"removed, folder flushed",
       [](FileSystem& files) {
         RemoveFile(files, "GAME.DAT");
         SyncDirectoryOf(files, "GAME.DAT");
       },
       with({}, {"GAME.DAT"})},
      {"folder made, filled and renamed; only the files and the new folder flushed",
       [](FileSystem& files) {
         ASSERT_EQ(files.MakeDirectoryAt(AT_FDCWD, "PART", 0700), 0);
         WriteNew(files, "PART/KEPT.DAT", "kept", true);
         SyncDirectoryOf(files, "PART/KEPT.DAT");
         RenameFile(files, "PART", "GEN");
       },
       start},
      {"folder made, filled, renamed and flushed",
       [](FileSystem& files) {
         ASSERT_EQ(files.MakeDirectoryAt(AT_FDCWD, "PART", 0700), 0);
         WriteNew(files, "PART/KEPT.DAT", "kept", true);
         SyncDirectoryOf(files, "PART/KEPT.DAT");
         RenameFile(files, "PART", "GEN");
         SyncDirectoryOf(files, "GEN");
       },
       with({{"GEN", "(folder)"}, {"GEN/KEPT.DAT", "kept"}})},
      {"folder emptied and removed, nothing flushed",
       [](FileSystem& files) {
         RemoveFile(files, "LOGS/LOG.TXT");
         ASSERT_EQ(files.UnlinkAt(AT_FDCWD, "LOGS", AT_REMOVEDIR), 0);
       },
       start},
      {"linked under a second name, not flushed",
       [](FileSystem& files) {
         ASSERT_EQ(files.LinkAt(AT_FDCWD, "GAME.DAT", AT_FDCWD, "COPY.DAT", 0), 0);
       },
       start},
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
      c.changes(files);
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
    { EXPECT_THROW(Replace(files, "GAME.DAT", "new"), SimulatedCrash); }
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
    Replace(files, "GAME.DAT", "new");
    EXPECT_THROW(WriteNew(files, "LATER.DAT", "later", true), SimulatedCrash);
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
