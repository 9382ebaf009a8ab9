/*
 * The sector count is tried at both ends of its range and just past them, then once with
 * PermaWarps off.
 */
#include "rules/control_checks.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace kx {
namespace {

ControlRecord PermaWarps(int sectors) {
  ControlRecord c;
  c.PermaWarpsOn = 1;
  // The field is 16 bits wide, so 32767 is the largest count a test can pass unchanged.
  c.SectorCount = static_cast<int16_t>(sectors);
  c.SectorFileName = "SECTORS.D8A";
  c.DataPath = "data/";
  return c;
}

TEST(RefuseControlRecord, SectorCountMustFitTheWarpMap) {
  test::ScratchDir dir;
  for (int n : {1, 100, 5000}) EXPECT_FALSE(RefuseControlRecord(PermaWarps(n))) << n;
  for (int n : {0, -1, 5001, 32767}) {
    const auto message = RefuseControlRecord(PermaWarps(n));
    ASSERT_TRUE(message) << n;
    EXPECT_NE(message->find("Number Of Sectors In Game is " + std::to_string(n)),
              std::string::npos);
  }
  // A count of 0 is refused above, so passing here depends on the switch alone.
  ControlRecord off = PermaWarps(0);
  off.PermaWarpsOn = 0;
  EXPECT_FALSE(RefuseControlRecord(off));
}

}  // namespace
}  // namespace kx
