#include "rules/run_access.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/test_support.h"

namespace kx {
namespace {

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

}  // namespace
}  // namespace kx
