/*
 * Takes the lock in this process and lets forked children try for it, to show which modes exclude
 * each other and that the lock ends with its holder.
 */
#include "common/universe_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kx {
namespace {

// Whether a child process, which holds none of this process's locks, can take `mode` now.
bool OtherProcessCanTake(const std::string& directory, UniverseLock::Mode mode) {
  const pid_t child = fork();
  // flock ties a lock to one open of the directory, and TryAcquire opens it anew, so the
  // descriptor inherited from the parent does not help the child. _exit skips the exit handlers
  // and buffered output copied from the parent.
  if (child == 0) _exit(UniverseLock::TryAcquire(RealFileSystem(), directory, mode) ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(UniverseLockTest, ExclusiveShutsOutEveryoneAndSharedOnlyWriters) {
  char pattern[] = "/tmp/kxlockXXXXXX";
  const std::string directory = mkdtemp(pattern);
  using Mode = UniverseLock::Mode;
  {
    auto held = UniverseLock::TryAcquire(RealFileSystem(), directory, Mode::kExclusive);
    ASSERT_TRUE(held);
    EXPECT_FALSE(OtherProcessCanTake(directory, Mode::kExclusive));
    EXPECT_FALSE(OtherProcessCanTake(directory, Mode::kShared));
  }
  {
    auto held = UniverseLock::TryAcquire(RealFileSystem(), directory, Mode::kShared);
    ASSERT_TRUE(held);
    EXPECT_TRUE(OtherProcessCanTake(directory, Mode::kShared));
    EXPECT_FALSE(OtherProcessCanTake(directory, Mode::kExclusive));
  }
  // Released with its holder.
  EXPECT_TRUE(OtherProcessCanTake(directory, Mode::kExclusive));
  // This works because the lock leaves no file in the directory.
  rmdir(directory.c_str());
}

}  // namespace
}  // namespace kx
