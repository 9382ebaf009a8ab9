#include "report/warp_analysis.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kx {
namespace {

using ::std::vector;

// Eight sectors: 1 to 5 reach each other; 4 has a gap, 5 a repeat and two bad warps; 3 -> 8 and
// 7 -> 1 are one-way; 8 has no warp out; 6 and 7 only reach each other and sector 1.
const vector<WarpList> kHandMade = {
    {2, 3, 0, 0, 0, 0},   // 1
    {1, 3, 0, 0, 0, 0},   // 2
    {1, 2, 4, 8, 0, 0},   // 3
    {3, 0, 5, 0, 0, 0},   // 4
    {4, 4, 9, -2, 0, 0},  // 5
    {7, 0, 0, 0, 0, 0},   // 6
    {6, 1, 0, 0, 0, 0},   // 7
    {0, 0, 0, 0, 0, 0},   // 8
};

TEST(AnalyseWarps, FindsEveryKindOfFaultInAHandMadeUniverse) {
  const WarpAnalysis a = AnalyseWarps(kHandMade, 8);
  EXPECT_EQ(a.sector_count, 8);
  EXPECT_EQ(a.sectors_with_record, 8);
  EXPECT_EQ(a.warp_count, 17);
  // 8 equals N and is in range; 9 and -2 are not.
  EXPECT_EQ(a.out_of_range, (vector<BadWarp>{{5, 3, 9}, {5, 4, -2}}));
  EXPECT_EQ(a.gaps, vector<int>{4});
  EXPECT_EQ(a.repeats, vector<int>{5});
  EXPECT_EQ(a.no_warp_out, vector<int>{8});
  EXPECT_EQ(a.one_way_count, 2);
  EXPECT_EQ(a.one_way_first, (vector<OneWayWarp>{{3, 8}, {7, 1}}));
  EXPECT_EQ(a.unreachable, (vector<int>{6, 7}));
  EXPECT_EQ(a.cannot_reach_first, vector<int>{8});
  EXPECT_EQ(a.largest_group, (vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(a.group_count, 3);
}

TEST(AnalyseWarps, SectorsWithoutARecordHaveNoWarpsAndListsPastNAreIgnored) {
  // Three sectors but two records; the third list belongs to no sector of a two-sector game.
  const vector<WarpList> two = {{2, 3, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}};
  const WarpAnalysis three = AnalyseWarps(two, 3);
  EXPECT_EQ(three.sectors_with_record, 2);
  EXPECT_TRUE(three.out_of_range.empty());
  // The warp to sector 3 leads to no record: told as such, while none leads outside 1..N.
  EXPECT_EQ(three.to_missing_record, (vector<BadWarp>{{1, 2, 3}}));
  EXPECT_EQ(three.no_warp_out, vector<int>{3});
  EXPECT_EQ(three.cannot_reach_first, vector<int>{3});

  const vector<WarpList> with_extra = {{2, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {7, 0, 0, 0, 0, 0}};
  const WarpAnalysis one = AnalyseWarps(with_extra, 2);
  EXPECT_TRUE(one.out_of_range.empty());
  EXPECT_TRUE(one.to_missing_record.empty());
  EXPECT_EQ(one.largest_group, (vector<int>{1, 2}));

  const WarpAnalysis none = AnalyseWarps(two, 0);
  EXPECT_EQ(none.warp_count, 0);
  EXPECT_TRUE(none.unreachable.empty());
  EXPECT_EQ(none.group_count, 0);
}

TEST(AnalyseWarps, OneWayWarpsAreAllCountedButOnlyTheFirstListedAndSelfWarpsAreNone) {
  // A black hole (every warp to itself) and a one-way chain 2 -> 3 -> ... -> 20.
  vector<WarpList> lists(20, WarpList{});
  lists[0] = {1, 1, 2, 0, 0, 0};
  for (int s = 2; s < 20; ++s) lists[s - 1] = {static_cast<int16_t>(s + 1), 0, 0, 0, 0, 0};
  const WarpAnalysis a = AnalyseWarps(lists, 20);
  EXPECT_EQ(a.one_way_count, 19);
  ASSERT_EQ(a.one_way_first.size(), static_cast<size_t>(kOneWayShown));
  EXPECT_EQ(a.one_way_first.front(), (OneWayWarp{1, 2}));
  EXPECT_EQ(a.repeats, vector<int>{1});
}

// The largest universe a 16-bit sector count allows, as one long one-way chain with a warp back
// to sector 1 at its end: the walks must not recurse, or the depth would overflow the stack.
TEST(AnalyseWarps, HandlesTheLongestChainWithoutRecursion) {
  constexpr int kSectors = 32767;
  vector<WarpList> lists(kSectors, WarpList{});
  for (int s = 1; s <= kSectors; ++s) {
    lists[s - 1][0] = static_cast<int16_t>(s == kSectors ? 1 : s + 1);
  }
  const WarpAnalysis ring = AnalyseWarps(lists, kSectors);
  EXPECT_EQ(ring.group_count, 1);
  EXPECT_EQ(ring.largest_group.size(), static_cast<size_t>(kSectors));
  EXPECT_TRUE(ring.unreachable.empty());

  lists[kSectors - 1][0] = 0;  // cut the way back: every sector is a group of its own
  const WarpAnalysis chain = AnalyseWarps(lists, kSectors);
  EXPECT_EQ(chain.group_count, kSectors);
  EXPECT_EQ(chain.largest_group, vector<int>{1});
  EXPECT_EQ(chain.cannot_reach_first.size(), static_cast<size_t>(kSectors - 1));
}

}  // namespace
}  // namespace kx
