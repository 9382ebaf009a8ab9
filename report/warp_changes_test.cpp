/*
 * The tests pin down which sectors count as changed and the exact line written for each kind of
 * change. A record here is seven words: word 0 is the hole slot, words 1 to 6 are the map slots.
 * Each description case has the same record, with warps 162 and 896, on one side, so the expected
 * lines differ only through the other side.
 */
#include "report/warp_changes.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(CompareWarps, ListsChangedSectorsWithBothSidesIncludingTheWordAtOffset43) {
  const std::vector<WarpWords> before = {
      {0, 2, 3, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}};
  // Sector 2 stays as it was, which shows that equal records are skipped: the changes are numbered
  // 1, 3 and 4.
  std::vector<WarpWords> after = before;
  after[0][2] = 4;                         // a warp map slot
  after[2][0] = 3;                         // only the hole features' slot 1
  after.push_back({0, 1, 0, 0, 0, 0, 0});  // a record the earlier copy does not hold
  const std::vector<SectorChange> changes = CompareWarps(before, after);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0], (SectorChange{1, before[0], after[0]}));
  EXPECT_EQ(changes[1], (SectorChange{3, before[2], after[2]}));
  EXPECT_EQ(changes[2], (SectorChange{4, std::nullopt, after[3]}));

  EXPECT_TRUE(CompareWarps(before, before).empty());
  // With the shorter list second, the comparison must still run to the end of the longer one to
  // notice that sector 3 is gone.
  const auto lost = CompareWarps(before, std::vector<WarpWords>(before.begin(), before.end() - 1));
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0], (SectorChange{3, before[2], std::nullopt}));
}

TEST(DescribeChange, NamesTheWarpsBeforeAndAfterAndWhatChanged) {
  const WarpWords sector = {0, 162, 896, 0, 0, 0, 0};
  struct Case {
    std::optional<WarpWords> before;
    std::optional<WarpWords> after;
    const char* line;
  };
  // The 7 7 7 case joins several rules: word 0 is told apart as the hole slot, the repeated 7
  // shows twice among the slots but is added once, and the parts come in the order removed, added,
  // hole.
  const Case cases[] = {
      {sector, WarpWords{0, 162, 896, 474, 0, 0, 0},
       "sector 7: 162 896 -> 162 896 474 (added 474)"},
      {sector, WarpWords{0, 95, 0, 0, 0, 0, 0},
       "sector 7: 162 896 -> 95 (removed 162 896; added 95)"},
      {sector, WarpWords{0, 896, 162, 0, 0, 0, 0},
       "sector 7: 162 896 -> 896 162 (same warps, new order)"},
      {sector, WarpWords{0, 162, 0, 896, 0, 0, 0},
       "sector 7: 162 896 -> 162 - 896 (same warps, new order)"},
      {sector, WarpWords{7, 7, 7, 0, 0, 0, 0},
       "sector 7: 162 896 -> 7 7 (removed 162 896; added 7; hole slot 1 0 -> 7)"},
      {WarpWords{}, sector, "sector 7: no warps -> 162 896 (added 162 896)"},
      {std::nullopt, sector, "sector 7: new record, 162 896"},
      {sector, std::nullopt, "sector 7: record gone, it had 162 896"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeChange({7, c.before, c.after}), c.line);
  }
  // 896 moves from slot 2 to slot 1 and still counts as kept.
  const WarpDelta delta = DeltaOf({7, sector, WarpWords{0, 896, 5, 5, 0, 0, 0}});
  EXPECT_EQ(delta.kept, std::vector<int>{896});
  EXPECT_EQ(delta.removed, std::vector<int>{162});
  EXPECT_EQ(delta.added, std::vector<int>{5});
}

}  // namespace
}  // namespace kx
