// The PermaWarps branch of a whole run, through the run driver.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/control_record.h"
#include "common/screen.h"
#include "common/sector_record.h"
#include "run/run_driver.h"
#include "tests/test_support.h"

namespace kx {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kN = 200;

// A ring of two-way warps plus two-way chords s <-> s + 100 for every fifth s up to 100, the
// other bytes patterned.
Bytes Universe() {
  Bytes file(kN * kSectorRecordSize);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 13 + 5);
  std::vector<std::vector<int>> warps(kN + 1);
  for (int s = 1; s <= kN; ++s) warps[s] = {s % kN + 1, (s + kN - 2) % kN + 1};
  for (int s = 5; s <= 100; s += 5) {
    warps[s].push_back(s + 100);
    warps[s + 100].push_back(s);
  }
  for (int s = 1; s <= kN; ++s) {
    for (int slot = 1; slot <= 6; ++slot) {
      const int value = slot <= static_cast<int>(warps[s].size()) ? warps[s][slot - 1] : 0;
      Put16(&file[(s - 1) * kSectorRecordSize + kMapSlotOffset + 2 * (slot - 1)],
            static_cast<int16_t>(value));
    }
  }
  return file;
}

class PermaWarpsRunTest : public testing::Test {
 protected:
  PermaWarpsRunTest() {
    c.SectorFileName = "SECTORS.D8A";
    c.SettingsFileName = "GAME.CFG";
    c.DataPath = "data/";
    c.SysopLogName = "SYSOP.LOG";
    c.UserLogName = "USER.LOG";
    c.PermaWarpsOn = 1;
    c.RewarpCount = 100;
    c.SectorCount = kN;
    test::MakeDirectory("data");
    test::WriteFile("GAME.CFG", std::string(153, '\0'));
    test::WriteFile("KX.IBM", "start\r\n");
    test::WriteFile("KXKORVEX.IBM", "bulletin\r\n");
    test::WriteFile("data/SYSOP.LOG", "");
    test::WriteFile("data/USER.LOG", "");
    test::WriteBytes("SECTORS.D8A", universe);
  }

  int Run() {
    const ControlImage image = EncodeControlRecord(c);
    test::WriteBytes("KORVEX.CFG", Bytes(image.begin(), image.end()));
    TextScreen screen;
    return RunKorvex({"KORVEX.CFG"}, screen, clock);
  }

  test::ScratchDir dir;
  test::FakeClock clock;
  ControlRecord c;
  const Bytes universe = Universe();
};

TEST_F(PermaWarpsRunTest, ChangesOnlyWarpsAndLeavesCleanLists) {
  ASSERT_EQ(Run(), 0);
  const Bytes after = test::ReadBytes("SECTORS.D8A");
  ASSERT_EQ(after.size(), universe.size());
  EXPECT_EQ(test::ReadBytes("data/SECTORS.D8A"), universe);
  EXPECT_NE(after, universe);
  for (int s = 1; s <= kN; ++s) {
    const size_t base = (s - 1) * kSectorRecordSize;
    for (size_t i = 0; i < kSectorRecordSize; ++i) {
      if (i < kMapSlotOffset || i >= kMapSlotOffset + 12) {
        ASSERT_EQ(after[base + i], universe[base + i]) << "sector " << s << " byte " << i;
      }
    }
    std::set<int> seen;
    for (int slot = 1; slot <= 6; ++slot) {
      const int value = Get16(&after[base + kMapSlotOffset + 2 * (slot - 1)]);
      EXPECT_TRUE(value >= 0 && value <= kN) << s;
      if (value != 0) {
        EXPECT_TRUE(seen.insert(value).second) << "sector " << s << " twice " << value;
      }
    }
  }
  EXPECT_NE(test::ReadFile("data/SYSOP.LOG").find("PemaWarps : 100\r\n"), std::string::npos);
}

TEST_F(PermaWarpsRunTest, RefusedControlFileChangesNothing) {
  for (const auto& [sectors, data_path] : {std::pair{6000, "data/"}, std::pair{kN, "./"}}) {
    c.SectorCount = static_cast<int16_t>(sectors);
    c.DataPath = data_path;
    const std::string data = data_path;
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
