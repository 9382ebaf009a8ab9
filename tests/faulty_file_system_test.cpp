// The file system in force and the faulty one the crash and fault tests stand on: a failure
// comes at the chosen call with the chosen errno, a crash after the chosen change lets nothing
// more reach the disk, and relative names are taken from the fake's own directory.
#include "tests/faulty_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/file_system.h"
#include "common/staged_file.h"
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

}  // namespace
}  // namespace kx::test
