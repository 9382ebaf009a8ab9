#include "files/permissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kx {
namespace {

// The bits that apply are the owner's, else the group's, else everyone else's, whichever grants
// more: a group member whose group may not write is refused although everyone else may.
TEST(PermissionsTest, TheBitsThatApplyAreTheOwnersTheGroupsOrEveryoneElses) {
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

}  // namespace
}  // namespace kx
