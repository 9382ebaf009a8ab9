/*
 * Checks CompareWarps on three small records: changed words, a record added at the end, equal
 * lists and a record lost from the end.
 */
#include "check/warp_changes.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(CompareWarps, ListsChangedSectorsWithBothSidesIncludingTheWordAtOffset43) {
  const std::vector<WarpWords> before = {
      {0, 2, 3, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}};
  std::vector<WarpWords> after = before;
  // Index 0 is sector 1, so the edits to after[0] and after[2] must come back as sectors 1 and 3,
  // with the untouched sector 2 left out.
  after[0][2] = 4;                         // a warp map slot
  after[2][0] = 3;                         // only the hole features' slot 1
  after.push_back({0, 1, 0, 0, 0, 0, 0});  // a record the earlier copy does not hold
  const std::vector<SectorChange> changes = CompareWarps(before, after);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0], (SectorChange{1, before[0], after[0]}));
  EXPECT_EQ(changes[1], (SectorChange{3, before[2], after[2]}));
  EXPECT_EQ(changes[2], (SectorChange{4, std::nullopt, after[3]}));

  EXPECT_TRUE(CompareWarps(before, before).empty());
  const auto lost = CompareWarps(before, std::vector<WarpWords>(before.begin(), before.end() - 1));
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0], (SectorChange{3, before[2], std::nullopt}));
}

}  // namespace
}  // namespace kx
