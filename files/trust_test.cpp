#include "files/trust.h"

#include <gtest/gtest.h>

#include <optional>

namespace kx {
namespace {

constexpr uid_t kUser = 1000;
constexpr uid_t kTreeOwner = 1001;
constexpr uid_t kOther = 1002;

struct stat Status(mode_t type_and_mode, uid_t owner, nlink_t links = 1) {
  struct stat st {};
  st.st_mode = type_and_mode;
  st.st_uid = owner;
  st.st_nlink = links;
  return st;
}

// A record is believed only when nobody else could have written it: not another's, not
// writable by its group or by everyone, no second name, a plain file.
TEST(TrustedRecord, OnlyAPlainFileOfItsOwnersAloneWithOneName) {
  struct Case {
    struct stat st;
    std::optional<uid_t> also;
    bool trusted;
    const char* what;
  };
  const Case cases[] = {
      {Status(S_IFREG | 0600, kUser), std::nullopt, true, "the user's"},
      {Status(S_IFREG | 0644, kUser), std::nullopt, true, "readable by all"},
      {Status(S_IFREG | 0600, kTreeOwner), kTreeOwner, true, "the tree owner's"},
      {Status(S_IFREG | 0600, kTreeOwner), std::nullopt, false, "the tree owner's, not named"},
      {Status(S_IFREG | 0600, kOther), kTreeOwner, false, "another user's"},
      {Status(S_IFREG | 0620, kUser), std::nullopt, false, "its group may write"},
      {Status(S_IFREG | 0602, kUser), std::nullopt, false, "everyone may write"},
      {Status(S_IFREG | 0600, kUser, 2), std::nullopt, false, "a second name"},
      {Status(S_IFIFO | 0600, kUser), std::nullopt, false, "a FIFO"},
      {Status(S_IFDIR | 0700, kUser), std::nullopt, false, "a folder"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrustedRecord(c.st, kUser, c.also), c.trusted) << c.what;
}

// A folder the same way, its names aside: one its group may write is others' to change.
TEST(OthersMayChange, AnotherOwnerOrWriteBitsForGroupOrEveryone) {
  EXPECT_FALSE(OthersMayChange(Status(S_IFDIR | 0755, kUser, 5), kUser));
  EXPECT_FALSE(OthersMayChange(Status(S_IFDIR | 0700, kTreeOwner), kUser, kTreeOwner));
  EXPECT_TRUE(OthersMayChange(Status(S_IFDIR | 0700, kOther), kUser, kTreeOwner));
  EXPECT_TRUE(OthersMayChange(Status(S_IFDIR | 0770, kUser), kUser));
  EXPECT_TRUE(OthersMayChange(Status(S_IFDIR | 01777, kUser), kUser));
  EXPECT_TRUE(OwnedBy(Status(S_IFDIR | 0777, kUser), kUser));
}

// Links are followed when they are the user's own or root's, never another user's.
TEST(FollowsLink, OnlyTheUsersOwnAndRoots) {
  EXPECT_TRUE(FollowsLink(Status(S_IFLNK | 0777, kUser), kUser));
  EXPECT_TRUE(FollowsLink(Status(S_IFLNK | 0777, 0), kUser));
  EXPECT_FALSE(FollowsLink(Status(S_IFLNK | 0777, kOther), kUser));
  EXPECT_FALSE(FollowsLink(Status(S_IFLNK | 0777, kUser), kOther));
}

}  // namespace
}  // namespace kx
