/*
 * Checks what rewarping does to the warp map, to the random sequence and to the messages. Each
 * fixture test writes a few warp lists into a 20-sector map, searches for a generator state whose
 * draws pick the wanted sector and targets, and runs the step from that state. The helper that
 * runs the step also replays the expected draws from the same state, so a test covers the number
 * of draws as well as the resulting lists. The last test builds its own run and map because it
 * needs other sector counts.
 */
#include "run/rewarp.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <map>

#include "run/run_test_context.h"

namespace kx {
namespace {

using List = std::array<int16_t, 6>;
constexpr int kN = 20;  // small, so that a state giving the wanted draws is found quickly

using test::FindState;
using test::StateAfter;

// Each of these predicates uses up one draw, so a chain of them must follow the step's own drawing
// order. Here the range is 11 to 20: a draw of 4 gives sector 15.
bool Sector(RandomGenerator& g, int s) { return g.Draw(kN - 10) + 11 == s; }
bool Target(RandomGenerator& g, int t) { return g.Draw(kN) + 1 == t; }
// Values 31 to 49 ask for another target, 19 of the 50 possible draws.
bool Further(RandomGenerator& g) { return g.Draw(50) > 30; }

// Holds a run and a map that agree on the sector count, set for a single attempt unless a test
// raises RewarpCount.
class RewarpTest : public testing::Test {
 protected:
  RewarpTest() : map(WarpMap::Reserved(kN)) {
    t.run.control.SectorCount = kN;
    t.run.control.RewarpCount = 1;
  }

  // Writes all six slots: a short list such as {4, 6} is padded with zeros, which mean empty
  // slots, so nothing of an earlier list survives. Slots count from 1, array elements from 0.
  void Set(int sector, List list) {
    for (int slot = 1; slot <= 6; ++slot) map.SetSlot(sector, slot, list[slot - 1]);
  }
  List Get(int sector) const {
    List list;
    for (int slot = 1; slot <= 6; ++slot) list[slot - 1] = map.Slot(sector, slot);
    return list;
  }
  // The whole map, to check that nothing changed.
  std::map<int, List> All() const {
    std::map<int, List> all;
    for (int s = 1; s <= kN; ++s) all[s] = Get(s);
    return all;
  }

  // Runs the step from `state` and checks that it made exactly the draws of `draws`.
  void Rewarp(uint32_t state, const std::function<void(RandomGenerator&)>& draws) {
    // Setting the state found by the search makes the step repeat those draws. One draw too many
    // or too few would leave a different end state, even where the map came out right.
    t.run.random.set_state(state);
    RewarpSectors(t.run, map);
    EXPECT_EQ(t.run.random.state(), StateAfter(state, draws));
  }

  test::TestRun t;
  WarpMap map;
};

TEST_F(RewarpTest, TwoWarpsWithOneWayNeighbourAndOneTarget) {
  Set(15, {4, 6});
  Set(4, {15, 9});  // warps back to 15
  Set(6, {9});      // does not
  const uint32_t state =
      FindState([](auto& g) { return Sector(g, 15) && Target(g, 3) && !Further(g); });
  Rewarp(state, [](auto& g) { g.Draw(kN - 10), g.Draw(kN), g.Draw(50); });

  // The entry for 15 in sector 4 is overwritten in place by 6, and 9 keeps its slot. Sector 6 has
  // no entry for 15 to redirect, hence the one-way message below.
  EXPECT_EQ(Get(4), (List{6, 9}));
  EXPECT_EQ(Get(6), (List{9}));
  EXPECT_EQ(Get(15), (List{3}));
  EXPECT_EQ(Get(3), (List{15}));
  EXPECT_EQ(t.lines(), (std::vector<std::string>{"Rewarping 15", " Preserving OneWay Warp"}));
  EXPECT_EQ(test::TestRun::SysopLog(), "PemaWarps : 1\r\n");
}

TEST_F(RewarpTest, TwoWarpsSecondTargetRetriesExcludedAndFullSectors) {
  Set(15, {4, 6});
  Set(4, {15});
  Set(6, {15});
  Set(8, {1, 2, 3});  // slot 3 filled: no target in the two-warp case
  const uint32_t state = FindState([](auto& g) {
    return Sector(g, 15) && Target(g, 3) && Further(g) && Target(g, 3) && Target(g, 8) &&
           Target(g, 5);
  });
  Rewarp(state, [](auto& g) {
    // The last three draws are one search for a second target: 3 is already taken, 8 has slot 3
    // filled, 5 is accepted. No further draw of 50 follows.
    g.Draw(kN - 10), g.Draw(kN), g.Draw(50), g.Draw(kN), g.Draw(kN), g.Draw(kN);
  });

  EXPECT_EQ(Get(4), (List{6}));
  EXPECT_EQ(Get(6), (List{4}));
  EXPECT_EQ(Get(15), (List{3, 5}));
  EXPECT_EQ(Get(3), (List{15}));
  EXPECT_EQ(Get(5), (List{15}));
  EXPECT_EQ(Get(8), (List{1, 2, 3}));
  EXPECT_EQ(t.lines(), (std::vector<std::string>{"Rewarping 15"}));
}

TEST_F(RewarpTest, TargetDrawThatPicksTheSectorItselfGivesItAWarpToItself) {
  Set(15, {4, 6});
  Set(4, {15});
  Set(6, {15});
  const uint32_t state =
      FindState([](auto& g) { return Sector(g, 15) && Target(g, 15) && !Further(g); });
  Rewarp(state, [](auto& g) { g.Draw(kN - 10), g.Draw(kN), g.Draw(50); });
  // A single entry, although the warp's two ends would both be written to this list.
  EXPECT_EQ(Get(15), (List{15}));
}

TEST_F(RewarpTest, TooLittleRoomAmongNeighboursChangesNothing) {
  // Three warps need two neighbours with slot 5 empty, four warps need three; here one short.
  const List full = {15, 1, 2, 3, 5};
  // The first case offers one neighbour with slot 5 empty where two are needed, the second offers
  // two where three are needed.
  for (const auto& [s15, lists] :
       {std::pair{List{4, 6, 7}, std::vector<List>{full, {15}, full}},
        std::pair{List{4, 6, 7, 8}, std::vector<List>{{15}, {15}, full, full}}}) {
    Set(15, s15);
    for (size_t k = 0; k < lists.size(); ++k) Set(s15[k], lists[k]);
    const auto before = All();
    const uint32_t state = FindState([](auto& g) { return Sector(g, 15); });
    // The room test comes before the target draws, so the sector draw is the only one used.
    Rewarp(state, [](auto& g) { g.Draw(kN - 10); });
    EXPECT_EQ(All(), before);
    EXPECT_TRUE(t.lines().empty());
  }
}

TEST_F(RewarpTest, ThreeWarpsThirdTargetNeedsSlotThreeEmpty) {
  Set(15, {4, 6, 7});
  Set(4, {15, 1, 2, 3, 11});  // no room, but it is a and is bypassed all the same
  Set(6, {15});
  Set(7, {15});
  Set(8, {1, 2, 3});  // slot 4 empty, slot 3 filled
  // Same list as sector 8, yet 9 is accepted as the first target, while 8 is turned down as the
  // third.
  Set(9, {1, 2, 3});
  const uint32_t state = FindState([](auto& g) {
    return Sector(g, 15) && Target(g, 9) && Further(g) && Target(g, 5) && Further(g) &&
           Target(g, 8) && Target(g, 10);
  });
  Rewarp(state, [](auto& g) {
    g.Draw(kN - 10), g.Draw(kN), g.Draw(50), g.Draw(kN), g.Draw(50), g.Draw(kN), g.Draw(kN);
  });

  EXPECT_EQ(Get(4), (List{6, 1, 2, 3, 11}));
  EXPECT_EQ(Get(6), (List{4, 7}));
  EXPECT_EQ(Get(7), (List{15, 6}));  // keeps its warp into 15, now one-way
  EXPECT_EQ(Get(15), (List{9, 5, 10}));
  EXPECT_EQ(Get(9), (List{1, 2, 3, 15}));
  EXPECT_EQ(Get(5), (List{15}));
  EXPECT_EQ(Get(10), (List{15}));
  EXPECT_EQ(Get(8), (List{1, 2, 3}));
}

TEST_F(RewarpTest, ThreeWarpsJoinsCToAWhenBIsFull) {
  Set(15, {4, 6, 7});
  Set(4, {15});
  Set(6, {15, 1, 2, 3, 5, 9});  // full: after the bypass it cannot take 7
  Set(7, {15});
  const uint32_t state =
      FindState([](auto& g) { return Sector(g, 15) && Target(g, 3) && !Further(g); });
  Rewarp(state, [](auto& g) { g.Draw(kN - 10), g.Draw(kN), g.Draw(50); });

  // Sectors 4 and 7 supply the two neighbours with room, so the attempt goes ahead; 7 then lands
  // in the list of 4 instead of 6.
  EXPECT_EQ(Get(4), (List{6, 7}));
  EXPECT_EQ(Get(6), (List{4, 1, 2, 3, 5, 9}));
  EXPECT_EQ(Get(7), (List{15, 4}));
  EXPECT_EQ(Get(15), (List{3}));
}

TEST_F(RewarpTest, FourWarpsJoinNeighboursAndAlwaysDrawTwoTargets) {
  Set(15, {4, 6, 7, 8});
  Set(4, {15, 1, 2, 3, 5, 9});  // full: the joins to it stay one-way
  Set(6, {15});
  Set(7, {15});
  Set(8, {15});
  const uint32_t state = FindState(
      [](auto& g) { return Sector(g, 15) && Target(g, 3) && Target(g, 10) && !Further(g); });
  // Two target draws come in a row, with no draw of 50 between them; that draw only decides on a
  // third target.
  Rewarp(state, [](auto& g) { g.Draw(kN - 10), g.Draw(kN), g.Draw(kN), g.Draw(50); });

  EXPECT_EQ(Get(4), (List{6, 1, 2, 3, 5, 9}));
  EXPECT_EQ(Get(6), (List{4, 7}));
  // Sector 7 is joined to both 6 and 4, but 4 has no free slot for the way back.
  EXPECT_EQ(Get(7), (List{15, 6, 4}));
  EXPECT_EQ(Get(8), (List{15, 4}));
  EXPECT_EQ(Get(15), (List{3, 10}));
  EXPECT_EQ(Get(3), (List{15}));
  EXPECT_EQ(Get(10), (List{15}));
  EXPECT_EQ(t.lines(), (std::vector<std::string>{"Rewarping 15"}));
}

TEST_F(RewarpTest, FourWarpsThirdTarget) {
  Set(15, {4, 6, 7, 8});
  for (int s : {4, 6, 7, 8}) Set(s, {15});
  const uint32_t state = FindState([](auto& g) {
    return Sector(g, 15) && Target(g, 3) && Target(g, 10) && Further(g) && Target(g, 12);
  });
  Rewarp(state, [](auto& g) { g.Draw(kN - 10), g.Draw(kN), g.Draw(kN), g.Draw(50), g.Draw(kN); });
  EXPECT_EQ(Get(15), (List{3, 10, 12}));
  EXPECT_EQ(Get(8), (List{15, 4}));  // d joins a, the first that takes it
  EXPECT_EQ(Get(4), (List{6, 7, 8}));
}

TEST_F(RewarpTest, OtherSectorsAndGapsChangeNothingButCount) {
  // Attempts that change nothing still count: three attempts make three draws.
  t.run.control.RewarpCount = 3;
  Set(12, {0, 6});     // two warps with a gap before them: no neighbour a
  Set(13, {4, 0, 6});  // reads as a three-warp sector with an empty b
  // Five warps, one more than the step handles.
  Set(14, {1, 2, 3, 4, 5});
  const auto before = All();
  const uint32_t state =
      FindState([](auto& g) { return Sector(g, 12) && Sector(g, 13) && Sector(g, 14); });
  Rewarp(state, [](auto& g) { g.Draw(kN - 10), g.Draw(kN - 10), g.Draw(kN - 10); });
  EXPECT_EQ(All(), before);
  EXPECT_TRUE(t.lines().empty());
  EXPECT_EQ(test::TestRun::SysopLog(), "PemaWarps : 3\r\n");
}

TEST_F(RewarpTest, TargetDrawGivesUpAfterItsLimit) {
  // Every sector but 15 has slot 3 filled; once 15 is its own first target nothing qualifies.
  for (int s = 1; s <= kN; ++s) Set(s, {1, 2, 3});
  Set(15, {4, 6});
  const uint32_t state =
      FindState([](auto& g) { return Sector(g, 15) && Target(g, 15) && Further(g); });
  Rewarp(state, [](auto& g) {
    g.Draw(kN - 10), g.Draw(kN), g.Draw(50);
    for (long i = 0; i < TargetDrawLimit(kN); ++i) g.Draw(kN);
  });
  // The first target stays in place when the search for the second one fails.
  EXPECT_EQ(Get(15), (List{15}));
  ASSERT_FALSE(t.lines().empty());
  // The limit is 1000 draws per sector, so 20 sectors give 20000. Only the last line is compared,
  // because the attempt reports other lines before it.
  EXPECT_EQ(t.lines().back(), "No new warp found for 15 after 20000 draws");
}

TEST(RewarpSectors, NoRewarpsOrTooFewSectorsDrawNothing) {
  // With 10 sectors the range from 11 up is empty, so five requested attempts must end in the
  // message without a draw.
  for (const auto& [n, r, line] :
       {std::tuple{100, 0, ""}, std::tuple{10, 5,
                                           "No sector to rewarp: sectors 1 to 10 "
                                           "are never rewarped"}}) {
    test::TestRun t;
    t.run.control.SectorCount = static_cast<int16_t>(n);
    t.run.control.RewarpCount = static_cast<int16_t>(r);
    WarpMap map = WarpMap::Reserved(n);
    // Two warps give the last sector a list that could qualify, so with 100 sectors only the zero
    // count prevents a change.
    map.SetSlot(n, 1, 1);
    map.SetSlot(n, 2, 2);
    RewarpSectors(t.run, map);
    // No state is set in this test, so 0 is the starting value left untouched.
    EXPECT_EQ(t.run.random.state(), 0u);
    EXPECT_EQ(map.Slot(n, 2), 2);
    // The log line shows the requested count even when no attempt can be made.
    EXPECT_EQ(test::TestRun::SysopLog(), "PemaWarps : " + std::to_string(r) + "\r\n");
    EXPECT_EQ(t.lines(), *line ? std::vector<std::string>{line} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kx
