/*
 * Builds control records with PermaWarps switched on or off and checks for which of them
 * RefuseControlRecord returns a message.
 */
#include "common/control_checks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/test_support.h"

namespace kx {
namespace {

// Gives a record with PermaWarps on, so that the sector count is looked at; a test that needs it
// off clears the flag afterwards. The count is narrowed to 16 bits, so 32767 is the largest that
// arrives unchanged.
ControlRecord PermaWarps(int sectors, std::string data_path = "data/") {
  ControlRecord c;
  c.PermaWarpsOn = 1;
  c.SectorCount = static_cast<int16_t>(sectors);
  c.SectorFileName = "SECTORS.D8A";
  c.DataPath = std::move(data_path);
  return c;
}

TEST(RefuseControlRecord, SectorCountMustFitTheWarpMap) {
  test::ScratchDir dir;
  // 1 and 5000 are the ends of the accepted range; 0 and 5001 in the next loop lie just outside
  // it.
  for (int n : {1, 100, 5000}) EXPECT_FALSE(RefuseControlRecord(PermaWarps(n))) << n;
  for (int n : {0, -1, 5001, 32767}) {
    const auto message = RefuseControlRecord(PermaWarps(n));
    ASSERT_TRUE(message) << n;
    EXPECT_NE(message->find("Number Of Sectors In Game is " + std::to_string(n)),
              std::string::npos);
  }
  // A count of 0 was refused above, so accepting it here shows that the switch alone makes the
  // difference.
  ControlRecord off = PermaWarps(0);
  off.PermaWarpsOn = 0;
  EXPECT_FALSE(RefuseControlRecord(off));
}

TEST(RefuseControlRecord, WorkingCopyMustNotBeTheSectorFile) {
  test::ScratchDir dir;
  test::WriteFile("SECTORS.D8A", "x");
  test::MakeDirectory("data");
  ASSERT_EQ(::symlink(dir.path().c_str(), "here"), 0);
  EXPECT_FALSE(RefuseControlRecord(PermaWarps(100)));
  for (const char* same : {"", "./", ".\\", "here/", "data/../"}) {
    const auto message = RefuseControlRecord(PermaWarps(100, same));
    ASSERT_TRUE(message) << same;
    EXPECT_NE(message->find("onto itself"), std::string::npos);
  }
  // A working copy that is a hard link of the sector file would empty it as well.
  ASSERT_EQ(::link("SECTORS.D8A", "data/sectors.d8a"), 0);
  EXPECT_TRUE(RefuseControlRecord(PermaWarps(100)));
  ControlRecord off = PermaWarps(100);
  off.PermaWarpsOn = 0;
  EXPECT_FALSE(RefuseControlRecord(off));
}

}  // namespace
}  // namespace kx
