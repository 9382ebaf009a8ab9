/*
 * Rewrites a small file through a staging file and checks both names when the rewrite is
 * committed, abandoned or fails at creation.
 */
#include "common/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/dos_error.h"
#include "tests/test_support.h"

namespace kx {
namespace {

TEST(StagedFileTest, CommitReplacesTheTargetAndKeepsItsMode) {
  test::ScratchDir scratch;
  test::WriteFile("GAME.DAT", "old");
  ::chmod("GAME.DAT", 0640);
  {
    StagedFile staged("GAME.DAT");
    staged.Write("new", 3);
    EXPECT_EQ(test::ReadFile("GAME.DAT"), "old");
    staged.Commit();
  }
  EXPECT_EQ(test::ReadFile("GAME.DAT"), "new");
  EXPECT_FALSE(test::Exists(StagedFile::StagingPathFor("GAME.DAT")));
  struct stat st;
  ASSERT_EQ(::stat("GAME.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(StagedFileTest, WithoutCommitTheTargetStaysAndTheStagingFileGoes) {
  test::ScratchDir scratch;
  test::WriteFile("GAME.DAT", "old");
  {
    StagedFile staged("GAME.DAT");
    // Seven bytes are far below the buffer size, so they never reach the staging file; the
    // destructor drops them and unlinks it while it is still empty.
    staged.Write("partial", 7);
  }
  EXPECT_EQ(test::ReadFile("GAME.DAT"), "old");
  EXPECT_FALSE(test::Exists(StagedFile::StagingPathFor("GAME.DAT")));
}

TEST(StagedFileTest, MissingDirectoryIsAPathError) {
  test::ScratchDir scratch;
  try {
    // The constructor itself throws, because it creates the staging file beside the target.
    StagedFile staged("nodir/GAME.DAT");
    FAIL();
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), 2);
  }
}

}  // namespace
}  // namespace kx
