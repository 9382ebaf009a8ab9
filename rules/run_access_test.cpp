#include "rules/run_access.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/permissions.h"
#include "tests/test_support.h"

namespace kx {
namespace {

// The bits that apply are the owner's, else the group's, else everyone else's, whichever grants
// more: a group member whose group may not write is refused although everyone else may.
TEST(RunAccessTest, TheBitsThatApplyAreTheOwnersTheGroupsOrEveryoneElses) {
  struct Case {
    mode_t mode;
    uid_t owner;
    bool in_group;
    unsigned need;
    bool permitted;
  };
  const uid_t user = 1000;
  const Case cases[] = {
      {0600, user, false, 6, true}, {0060, user, true, 6, false}, {0060, 7, true, 6, true},
      {0046, 7, true, 6, false},    {0006, 7, false, 6, true},    {0640, 7, true, 4, true},
      {0640, 7, false, 4, false},   {0700, user, false, 3, true}, {0600, user, false, 1, false},
  };
  for (const Case& c : cases) {
    struct stat status {};
    status.st_mode = S_IFREG | c.mode;
    status.st_uid = c.owner;
    EXPECT_EQ(ModeBitsPermit(status, user, c.in_group, c.need), c.permitted)
        << std::oct << c.mode << " owner " << std::dec << c.owner << " need " << c.need;
  }
}

// Judged for another user than the one asking, that user's groups count.
TEST(RunAccessTest, AnotherUsersGroupDecidesForAFileOfItsGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another group";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  test::ScratchDir scratch;
  test::WriteFile("game.dat", "x");
  ASSERT_EQ(::chown("game.dat", 0, nobody->pw_gid), 0);
  ASSERT_EQ(::chmod("game.dat", 0064), 0);
  EXPECT_TRUE(RunCanReadWrite(RealFileSystem(), "game.dat", nobody->pw_uid));
  ASSERT_EQ(::chmod("game.dat", 0046), 0);
  EXPECT_FALSE(RunCanReadWrite(RealFileSystem(), "game.dat", nobody->pw_uid));
}

// A file system mounted read-only takes no writes, whatever the mode bits say, for the user
// asking and for the one the run works as.
TEST(RunAccessTest, AReadOnlyDiskIsNotWritableForAnyUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount a disk";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  test::ScratchDir scratch;
  test::MakeDirectory("ro");
  const std::string ro = scratch.path() + "/ro";
  const uid_t user = nobody->pw_uid;
  const int writable = test::RunOnReadOnlyDisk(
      ro,
      [&] {
        test::WriteFile(ro + "/game.dat", "x");
        (void)!::chown((ro + "/game.dat").c_str(), user, nobody->pw_gid);
        (void)!::chown(ro.c_str(), user, nobody->pw_gid);
        ::chmod((ro + "/game.dat").c_str(), 0666);
      },
      [&] {
        return (RunCanReadWrite(RealFileSystem(), ro + "/game.dat", user) ? 1 : 0) |
               (RunCanWrite(RealFileSystem(), ro, user) ? 2 : 0) |
               (RunCanReadWrite(RealFileSystem(), ro + "/game.dat", ::geteuid()) ? 4 : 0);
      });
  if (writable == test::kNoMount) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(writable, 0);
}

}  // namespace
}  // namespace kx
