#include "files/staged_file.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/dos_error.h"
#include "tests/test_support.h"

namespace kx {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

void Replace(const std::string& target, const std::string& content,
             LinkRule links = LinkRule::kRewriteLinked) {
  StagedFile staged(RealFileSystem(), target, links);
  staged.Write(content.data(), content.size());
  staged.Commit();
}

TEST(StagedFileTest, CommitReplacesTheTargetAndKeepsItsMode) {
  test::ScratchDir scratch;
  test::WriteFile("GAME.DAT", "old");
  ::chmod("GAME.DAT", 0640);
  {
    StagedFile staged(RealFileSystem(), "GAME.DAT");
    staged.Write("new", 3);
    EXPECT_EQ(test::ReadFile("GAME.DAT"), "old");
    staged.Commit();
  }
  EXPECT_EQ(test::ReadFile("GAME.DAT"), "new");
  EXPECT_TRUE(StagedFile::LeftoversOf(RealFileSystem(), "GAME.DAT").empty());
  EXPECT_EQ(ModeOf("GAME.DAT"), 0640u);
}

TEST(StagedFileTest, WithoutCommitTheTargetStaysAndTheStagingFileGoes) {
  test::ScratchDir scratch;
  test::WriteFile("GAME.DAT", "old");
  {
    StagedFile staged(RealFileSystem(), "GAME.DAT");
    staged.Write("partial", 7);
    staged.Sync();
  }
  EXPECT_EQ(test::ReadFile("GAME.DAT"), "old");
  EXPECT_TRUE(StagedFile::LeftoversOf(RealFileSystem(), "GAME.DAT").empty());
}

// The host reports a missing directory as it reports a missing file, and so does the error.
TEST(StagedFileTest, MissingDirectoryIsReportedAsFileNotFound) {
  test::ScratchDir scratch;
  test::ExpectDosError(kFileNotFound,
                       [] { StagedFile staged(RealFileSystem(), "nodir/GAME.DAT"); });
}

// Staging files once had a fixed name opened with create and truncate: a link planted there
// was followed, and the file it led to overwritten.
TEST(StagedFileTest, LinksAtStagingNamesAreNeverFollowed) {
  test::ScratchDir scratch;
  test::MakeDirectory("outside");
  test::WriteFile("outside/secret", "secret");
  test::WriteFile("GAME.DAT", "old");
  for (const char* planted : {"GAME.DAT.kxnew", "GAME.DAT.kxnew-AAAAAA"}) {
    ASSERT_EQ(::symlink("../outside/secret", planted), 0);
  }
  Replace("GAME.DAT", "new");
  EXPECT_EQ(test::ReadFile("GAME.DAT"), "new");
  EXPECT_EQ(test::ReadFile("outside/secret"), "secret");
}

TEST(StagedFileTest, ALinkAtTheTargetIsRewrittenOrReplacedByItsRule) {
  test::ScratchDir scratch;
  test::MakeDirectory("elsewhere");
  test::WriteFile("elsewhere/GAME.DAT", "old");
  ::chmod("elsewhere/GAME.DAT", 0640);
  ASSERT_EQ(::symlink("elsewhere/GAME.DAT", "GAME.DAT"), 0);
  ASSERT_EQ(::symlink("elsewhere/GAME.DAT", "KX.ERR"), 0);

  // The sysop's layout: the linked file is rewritten beside itself, the link stays.
  Replace("GAME.DAT", "new");
  struct stat st;
  ASSERT_EQ(::lstat("GAME.DAT", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::ReadFile("elsewhere/GAME.DAT"), "new");
  EXPECT_EQ(ModeOf("elsewhere/GAME.DAT"), 0640u);

  // A file the program makes itself: the link goes, the file it led to stays.
  Replace("KX.ERR", "error", LinkRule::kReplaceLink);
  ASSERT_EQ(::lstat("KX.ERR", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(test::ReadFile("KX.ERR"), "error");
  EXPECT_EQ(test::ReadFile("elsewhere/GAME.DAT"), "new");
}

TEST(StagedFileTest, ALinkOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  test::ScratchDir scratch;
  test::WriteFile("secret", "secret");
  ASSERT_EQ(::symlink("secret", "GAME.DAT"), 0);
  ASSERT_EQ(::lchown("GAME.DAT", nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_THROW(Replace("GAME.DAT", "new"), Refusal);
  EXPECT_EQ(test::ReadFile("secret"), "secret");
}

TEST(StagedFileTest, ACopyTakesTheModeOfItsSourceWhateverTheUmask) {
  test::ScratchDir scratch;
  test::WriteFile("SECTORS.DAT", "sectors");
  ::chmod("SECTORS.DAT", 0640);
  test::WriteFile("COPY.DAT", "older copy");
  ::chmod("COPY.DAT", 0644);
  const mode_t mask = ::umask(0);
  for (const char* target : {"COPY.DAT", "NEW.DAT"}) {
    StagedFile staged(RealFileSystem(), target, LinkRule::kReplaceLink);
    staged.TakeModeFrom("SECTORS.DAT");
    staged.Write("sectors", 7);
    staged.Commit();
    EXPECT_EQ(ModeOf(target), 0640u) << target;
  }
  ::umask(mask);
}

// A change the game made in place while the run worked was replaced by the run's result.
TEST(StagedFileTest, ATargetChangedSinceItWasReadIsLeftAsItIs) {
  test::ScratchDir scratch;
  test::WriteFile("GAME.DAT", "old");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  const std::optional<FileAsRead> read =
      FileAsRead{*FileIdentity::OfPath(RealFileSystem(), "GAME.DAT"), FingerprintOf(old)};
  ::usleep(20000);  // past the file system's clock tick
  {
    DosFile game = DosFile::OpenReadWrite(RealFileSystem(), "GAME.DAT");
    game.Write("OLD", 3);
  }
  StagedFile staged(RealFileSystem(), "GAME.DAT");
  staged.ExpectTarget(read);
  staged.Write("new", 3);
  EXPECT_THROW(staged.Commit(), Refusal);
  EXPECT_EQ(test::ReadFile("GAME.DAT"), "OLD");

  // A file expected to be missing may be created; one that appeared meanwhile is kept.
  StagedFile fresh(RealFileSystem(), "FRESH.DAT");
  fresh.ExpectTarget(std::nullopt);
  fresh.Commit();
  StagedFile late(RealFileSystem(), "LATE.DAT");
  late.ExpectTarget(std::nullopt);
  test::WriteFile("LATE.DAT", "someone else's");
  EXPECT_THROW(late.Commit(), Refusal);
  EXPECT_EQ(test::ReadFile("LATE.DAT"), "someone else's");
}

// A copy of the tree, a snapshot or a file system caching attributes gave the unchanged file
// another inode or other times, and every run stopped as if another program had changed it.
TEST(StagedFileTest, ATargetWithTheSameBytesUnderAnotherIdentityIsReplaced) {
  test::ScratchDir scratch;
  test::WriteFile("GAME.DAT", "old");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  const FileAsRead read{*FileIdentity::OfPath(RealFileSystem(), "GAME.DAT"), FingerprintOf(old)};
  test::WriteFile("COPY.DAT", "old");
  ASSERT_EQ(::rename("COPY.DAT", "GAME.DAT"), 0);  // a new inode, the same bytes
  ASSERT_NE(FileIdentity::OfPath(RealFileSystem(), "GAME.DAT"), read.identity);
  EXPECT_TRUE(StillAsRead(RealFileSystem(), "GAME.DAT", read));
  StagedFile staged(RealFileSystem(), "GAME.DAT");
  staged.ExpectTarget(read);
  staged.Write("new", 3);
  staged.Commit();
  EXPECT_EQ(test::ReadFile("GAME.DAT"), "new");
}

TEST(StagedFileTest, IdentityBeforeTheCommitIsTheTargetsAfterIt) {
  test::ScratchDir scratch;
  StagedFile staged(RealFileSystem(), "GAME.DAT");
  staged.Write("new", 3);
  staged.Sync();
  const FileIdentity staged_identity = staged.Identity();
  staged.Commit();
  EXPECT_EQ(FileIdentity::OfPath(RealFileSystem(), "GAME.DAT")->inode, staged_identity.inode);
  EXPECT_EQ(FileIdentity::OfPath(RealFileSystem(), "GAME.DAT")->modified_ns,
            staged_identity.modified_ns);
}

TEST(StagedFileTest, LeftoversOfAKilledProcessAreFoundAndRemovedWithoutFollowingLinks) {
  test::ScratchDir scratch;
  test::WriteFile("secret", "secret");
  test::WriteFile("GAME.DAT.kxnew-Ab3dE9", "half");
  ASSERT_EQ(::symlink("secret", "GAME.DAT.kxnew-zzzzzz"), 0);
  test::WriteFile("GAME.DAT.kxnew-toolong", "not ours");
  test::WriteFile("OTHER.DAT.kxnew-Ab3dE9", "another file's");
  EXPECT_EQ(StagedFile::LeftoversOf(RealFileSystem(), "GAME.DAT").size(), 2u);
  StagedFile::RemoveLeftoversOf(RealFileSystem(), "GAME.DAT");
  EXPECT_TRUE(StagedFile::LeftoversOf(RealFileSystem(), "GAME.DAT").empty());
  EXPECT_EQ(test::ReadFile("secret"), "secret");
  EXPECT_TRUE(test::Exists("GAME.DAT.kxnew-toolong"));
  EXPECT_TRUE(test::Exists("OTHER.DAT.kxnew-Ab3dE9"));
}

}  // namespace
}  // namespace kx
