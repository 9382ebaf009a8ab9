// The PermaWarps branch of a whole run, through the run driver.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "console/screen.h"
#include "format/bytes.h"
#include "format/control_record.h"
#include "format/sector_record.h"
#include "run/run_driver.h"
#include "tests/test_support.h"
#include "tools/universe.h"

namespace kx {
namespace {

using Bytes = std::vector<uint8_t>;
// Serves as both the number of records in the sector file and the control file's SectorCount, so
// the run covers the file exactly; chords from s up to 100 end at 200 at most.
constexpr int kN = 200;

// A ring of two-way warps plus two-way chords s <-> s + 100 for every fifth s up to 100, the
// other bytes patterned.
universe::SectorFileOptions Universe() {
  universe::SectorFileOptions options;
  options.sectors = kN;
  options.warps = universe::WarpPattern::kRingAndOpposites;
  options.filler = universe::Filler::kPattern;
  options.zero_word_before_warps = false;
  return options;
}

class PermaWarpsRunTest : public testing::Test {
 protected:
  PermaWarpsRunTest() {
    c.SectorFileName = "SECTORS.D8A";
    c.SettingsFileName = "GAME.CFG";
    // The trailing slash matters: the run joins path and file name by plain concatenation, giving
    // data/SYSOP.LOG.
    c.DataPath = "data/";
    c.SysopLogName = "SYSOP.LOG";
    c.UserLogName = "USER.LOG";
    c.PermaWarpsOn = 1;
    c.RewarpCount = 100;
    c.SectorCount = kN;
    universe::TreeOptions tree;
    tree.files.sectors = c.SectorFileName;
    tree.files.settings = c.SettingsFileName;
    tree.files.data_directory = "data";
    tree.files.sysop_log = "data/SYSOP.LOG";
    tree.files.user_log = "data/USER.LOG";
    tree.sectors = Universe();
    tree.start_screen = "start\r\n";
    tree.bulletin_template = "bulletin\r\n";
    universe::WriteTree(RealFileSystem(), ".", tree);
  }

  // Writes the control file anew on each call, so a test changes c first and then calls this.
  int Run() {
    test::WriteControlFile("KORVEX.CFG", c);
    TextScreen screen;
    return RunKorvex(RealFileSystem(), {"KORVEX.CFG"}, screen, clock);
  }

  test::ScratchDir dir;
  test::FakeClock clock;
  ControlRecord c;
  // Built from the same options as the tree on disk, so it is the expected content of an unchanged
  // sector file.
  const Bytes universe = universe::MakeSectorFile(Universe());
};

TEST_F(PermaWarpsRunTest, ChangesOnlyWarpsAndLeavesCleanLists) {
  ASSERT_EQ(Run(), 0);
  const Bytes after = test::ReadBytes("SECTORS.D8A");
  ASSERT_EQ(after.size(), universe.size());
  // The working copy, at DataPath + SectorFileName, holds the records as they were before the
  // rewarp.
  EXPECT_EQ(test::ReadBytes("data/SECTORS.D8A"), universe);
  EXPECT_NE(after, universe);
  for (int s = 1; s <= kN; ++s) {
    const size_t base = (s - 1) * kSectorRecordSize;
    for (size_t i = 0; i < kSectorRecordSize; ++i) {
      // Six 16-bit warp slots take 12 bytes; every byte outside them must survive the run.
      if (i < kMapSlotOffset || i >= kMapSlotOffset + 12) {
        ASSERT_EQ(after[base + i], universe[base + i]) << "sector " << s << " byte " << i;
      }
    }
    std::set<int> seen;
    for (int slot = 1; slot <= 6; ++slot) {
      // Slots count from 1: slot 1 lies at kMapSlotOffset and slot 6 ten bytes further on.
      const int value = Get16(&after[base + kMapSlotOffset + 2 * (slot - 1)]);
      EXPECT_TRUE(value >= 0 && value <= kN) << s;
      // Zero marks an empty slot and may repeat; any other target may appear once per sector.
      if (value != 0) {
        EXPECT_TRUE(seen.insert(value).second) << "sector " << s << " twice " << value;
      }
    }
  }
  EXPECT_NE(test::ReadFile("data/SYSOP.LOG").find("PemaWarps : 100\r\n"), std::string::npos);
}

TEST_F(PermaWarpsRunTest, RefusedControlFileChangesNothing) {
  // 6000 sectors exceed the file's 200 records; with "./" the working copy would be ./SECTORS.D8A,
  // the sector file itself.
  for (const auto& [sectors, data_path] : {std::pair{6000, "data/"}, std::pair{kN, "./"}}) {
    c.SectorCount = static_cast<int16_t>(sectors);
    c.DataPath = data_path;
    const std::string data = data_path;
    // Both logs must exist for a run, and starting them empty lets the last check detect any
    // appended line.
    test::WriteFile(data + "SYSOP.LOG", "");
    test::WriteFile(data + "USER.LOG", "");
    EXPECT_EQ(Run(), 1) << sectors << data_path;
    EXPECT_EQ(test::ReadBytes("SECTORS.D8A"), universe);
    EXPECT_FALSE(test::Exists("data/SECTORS.D8A"));
    EXPECT_FALSE(test::Exists("KX.ERR"));
    EXPECT_EQ(test::ReadFile(data + "SYSOP.LOG"), "");
  }
}

}  // namespace
}  // namespace kx
