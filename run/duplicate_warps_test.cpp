/*
 * Checks RemoveDuplicateWarps one list at a time: each Case holds six slots before and after, and
 * the parameterized test puts the list in the middle of a three-sector map. The sectors on both
 * sides get a fixed list with repeats of its own, so a value that leaks across a sector's edge
 * shows. A last test covers a map of no sectors.
 */
#include "run/duplicate_warps.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>

namespace kx {
namespace {

using List = std::array<int16_t, 6>;

struct Case {
  List before;
  List after;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter of a
// failing case, for example "4 9 4 9 4 0 -> 4 9 0 0 0 0".
void PrintTo(const Case& c, std::ostream* out) {
  for (int16_t v : c.before) *out << v << ' ';
  *out << "->";
  for (int16_t v : c.after) *out << ' ' << v;
}

class RemoveDuplicateWarpsTest : public testing::TestWithParam<Case> {};

TEST_P(RemoveDuplicateWarpsTest, CleansOneList) {
  // The list under test in sector 2, between two neighbours that must stay as they are.
  WarpMap map = WarpMap::Reserved(3);
  // Cleaned in its turn: slot 6 goes first because the scan runs downwards, then slot 2, which
  // leaves 3, 1 and four empty slots.
  const List neighbour = {3, 3, 1, 0, 0, 3};
  for (int slot = 1; slot <= 6; ++slot) {
    map.SetSlot(1, slot, neighbour[slot - 1]);
    map.SetSlot(2, slot, GetParam().before[slot - 1]);
    map.SetSlot(3, slot, neighbour[slot - 1]);
  }
  RemoveDuplicateWarps(map);
  List after, first, last;
  for (int slot = 1; slot <= 6; ++slot) {
    first[slot - 1] = map.Slot(1, slot);
    after[slot - 1] = map.Slot(2, slot);
    last[slot - 1] = map.Slot(3, slot);
  }
  EXPECT_EQ(after, GetParam().after);
  const List neighbour_after = {3, 1, 0, 0, 0, 0};
  EXPECT_EQ(first, neighbour_after);
  EXPECT_EQ(last, neighbour_after);
}

// In 5 0 0 7 0 0 the zero of slot 2 removes the one in slot 3, and 7 moves up to slot 3.
INSTANTIATE_TEST_SUITE_P(Lists, RemoveDuplicateWarpsTest,
                         testing::Values(Case{{4, 9, 4, 9, 4, 0}, {4, 9, 0, 0, 0, 0}},
                                         Case{{8, 8, 8, 8, 8, 8}, {8, 0, 0, 0, 0, 0}},
                                         Case{{2, 7, 2, 0, 0, 0}, {2, 7, 0, 0, 0, 0}},
                                         Case{{5, 0, 0, 7, 0, 0},
                                              {5, 0, 7, 0, 0, 0}},  // a gap shrinks to one slot
                                         Case{{0, 0, 7, 0, 0, 0}, {0, 7, 0, 0, 0, 0}},
                                         Case{{3, 3, 0, 7, 0, 0}, {3, 0, 7, 0, 0, 0}},
                                         Case{{1, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
                                         Case{{6, 5, 4, 3, 2, 1}, {6, 5, 4, 3, 2, 1}},
                                         Case{{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}));

TEST(RemoveDuplicateWarps, NoSectorsNoBlocks) {
  // With no sectors no list is looked at, so a map without blocks is never touched.
  WarpMap map(0);
  RemoveDuplicateWarps(map);
}

}  // namespace
}  // namespace kx
