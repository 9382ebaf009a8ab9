#include "common/random.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(RandomGeneratorTest, FollowsTheSequenceFromZero) {
  RandomGenerator random;
  uint32_t state = 0;
  for (int i = 0; i < 5; ++i) {
    state = state * 134775813u + 1u;
    EXPECT_EQ(random.Draw(4990), (state >> 16) % 4990);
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
  EXPECT_EQ(random.state(), (58u * 256 + 99) * 65536 + (23u * 256 + 59));
}

}  // namespace
}  // namespace kx
