#include "console/std_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace kx {
namespace {

bool IsDevNull(int fd) {
  struct stat st, null;
  return ::fstat(fd, &st) == 0 && ::stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev &&
         S_ISCHR(st.st_mode);
}

// A closed descriptor 1 was handed to the sysop log, which then got every screen line.
TEST(StdStreamsTest, ClosedStreamsAreOpenedOnDevNullAndOpenOnesAreLeft) {
  const struct { std::vector<int> closed; } cases[] = {{{1}}, {{0, 2}}, {{0, 1, 2}}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          struct stat before[3];
          for (int fd = 0; fd <= 2; ++fd) {
            if (::fstat(fd, &before[fd]) != 0) ::_exit(1);
          }
          for (const int fd : c.closed) ::close(fd);
          OpenClosedStandardStreams();
          for (int fd = 0; fd <= 2; ++fd) {
            const bool closed = std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end();
            struct stat now;
            if (closed && !IsDevNull(fd)) ::_exit(10 + fd);
            if (!closed && (::fstat(fd, &now) != 0 || now.st_ino != before[fd].st_ino)) {
              ::_exit(20 + fd);
            }
          }
          // The next file opened takes a descriptor past the standard ones.
          if (::open("/dev/null", O_RDONLY) <= 2) ::_exit(30);
          ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace kx
