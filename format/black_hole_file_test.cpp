#include "format/black_hole_file.h"

#include <gtest/gtest.h>

#include <utility>

namespace kx {
namespace {

// The journal and the pending record take a black hole for one a run wrote only when the step
// could have drawn it: every sector from 11 to 5000, the edges too, and no other.
TEST(BlackHoleSectors, AreTheSectorsTheStepDrawsFromEdgesIncluded) {
  const std::pair<int, bool> cases[] = {{-5, false},  {0, false},   {10, false},   {11, true},
                                        {2500, true}, {5000, true}, {5001, false}, {32767, false}};
  for (const auto& [sector, drawn] : cases) EXPECT_EQ(IsBlackHoleSector(sector), drawn) << sector;
  // The draw's lowest and highest results.
  EXPECT_TRUE(IsBlackHoleSector(kFirstBlackHole + 0));
  EXPECT_TRUE(IsBlackHoleSector(kFirstBlackHole + kBlackHoleChoices - 1));
  EXPECT_FALSE(IsBlackHoleSector(kFirstBlackHole + kBlackHoleChoices));
}

}  // namespace
}  // namespace kx
