#include "console/random.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

// The first states and draws of the sequence from 0, worked out by hand; the third state has
// wrapped past 2^32.
TEST(RandomGeneratorTest, FollowsTheSequenceFromZero) {
  struct Step {
    uint32_t state;
    uint16_t draw;  // of 4990
  };
  const Step steps[] = {{0x00000001, 0},
                        {0x08088406, 2056},
                        {0xDC6DAC1F, 1539},
                        {0x33DC589C, 3296},
                        {0x45DE2B0D, 2916}};
  RandomGenerator random;
  for (const Step& step : steps) {
    EXPECT_EQ(random.Draw(4990), step.draw);
    EXPECT_EQ(random.state(), step.state);
  }
  // From state 0 the first value is 1 >> 16 = 0: the black hole's first draw gives sector 11.
  RandomGenerator fresh;
  EXPECT_EQ(fresh.Draw(4990) + 11, 11);
}

TEST(RandomGeneratorTest, DrawOfZeroGivesZeroAndStillAdvances) {
  RandomGenerator random;
  EXPECT_EQ(random.Draw(0), 0);
  EXPECT_EQ(random.state(), 1u);
}

TEST(RandomGeneratorTest, ReseedsFromTheTimeOfDay) {
  RandomGenerator random;
  random.Reseed(TimeOfDay{23, 59, 58, 99});
  EXPECT_EQ(random.state(), 0x3A63173Bu);  // (58 * 256 + 99) * 65536 + (23 * 256 + 59)
}

}  // namespace
}  // namespace kx
