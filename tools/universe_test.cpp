// The promises of each warp pattern, read back through the sector record's slots, and the files
// of a tree.
#include "tools/universe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/black_hole_file.h"
#include "format/sector_record.h"
#include "tests/test_support.h"

namespace kx::universe {
namespace {

// Sectors count from 1 and records lie in sector order, so sector 1 starts at byte 0 and sector 3
// at twice the record size. The file must hold at least `sector` records, as the copy has no
// bounds check of its own.
SectorRecord RecordOf(const std::vector<uint8_t>& file, int sector) {
  SectorRecord record;
  std::copy_n(file.begin() + (sector - 1) * static_cast<ptrdiff_t>(kSectorRecordSize),
              kSectorRecordSize, record.begin());
  return record;
}

// The warps of each sector as the warp map reads them, up to the first empty slot; fails the
// test where a list is not packed.
std::vector<std::vector<int>> WarpsOf(const std::vector<uint8_t>& file, int sectors) {
  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and this
  // function returns one.
  EXPECT_EQ(file.size(), static_cast<size_t>(sectors) * kSectorRecordSize);
  // One entry more than there are sectors, so that warps[s] belongs to sector s; entry 0 stays
  // empty.
  std::vector<std::vector<int>> warps(static_cast<size_t>(sectors) + 1);
  for (int s = 1; s <= sectors; ++s) {
    const SectorRecord record = RecordOf(file, s);
    for (int slot = 1; slot <= kWarpSlots; ++slot) {
      const int value = MapSlot(record, slot);
      if (value == 0) {
        // The first empty slot ends the list, so a warp found in a later slot means the list has a
        // gap.
        for (int rest = slot; rest <= kWarpSlots; ++rest) {
          EXPECT_EQ(MapSlot(record, rest), 0) << s;
        }
        break;
      }
      warps[s].push_back(value);
    }
  }
  return warps;
}

bool Lists(const std::vector<int>& list, int sector) {
  return std::find(list.begin(), list.end(), sector) != list.end();
}

TEST(UniverseTest, TwoWayPatternsLinkBothWaysWithinTheUniverse) {
  struct Case {
    const char* name;
    SectorFileOptions options;
  };
  SectorFileOptions connected;
  connected.sectors = 300;
  connected.extra_links = 50;
  SectorFileOptions chords;
  chords.sectors = 500;
  chords.warps = WarpPattern::kRingAndRandomChords;
  chords.filler = Filler::kNoise;
  chords.stream = Stream::kMersenne;
  chords.chord_draws = 400;
  SectorFileOptions opposites;
  opposites.sectors = 200;
  opposites.warps = WarpPattern::kRingAndOpposites;
  opposites.filler = Filler::kPattern;
  opposites.zero_word_before_warps = false;
  for (const Case& c :
       {Case{"connected", connected}, Case{"chords", chords}, Case{"opposites", opposites}}) {
    SCOPED_TRACE(c.name);
    const int n = c.options.sectors;
    const std::vector<uint8_t> file = MakeSectorFile(c.options);
    // A second call with the same options must repeat every byte, filler included.
    EXPECT_EQ(file, MakeSectorFile(c.options));
    const auto warps = WarpsOf(file, n);
    int one_way = 0;
    for (int s = 1; s <= n; ++s) {
      EXPECT_GE(warps[s].size(), 2u) << s;
      for (const int to : warps[s]) {
        // Fatal, because `to` indexes `warps` just below and a number outside the universe would
        // read past its end.
        ASSERT_TRUE(to >= 1 && to <= n && to != s) << s;
        EXPECT_EQ(std::count(warps[s].begin(), warps[s].end(), to), 1) << s;
        // A two-way link adds nothing from either end, while a one-way warp adds one at the sector
        // that lists it.
        if (!Lists(warps[to], s)) ++one_way;
      }
      // The opposites case turns the option off, so the pattern filler may show in that word and
      // it goes unchecked.
      if (c.options.zero_word_before_warps) {
        EXPECT_EQ(HoleSlot(RecordOf(file, s), 1), 0);
      }
    }
    // The connected case keeps the default of 10 one-way warps. The exact count also demands that
    // no one-way warp runs back along another, since such a pair would count as a two-way link.
    EXPECT_EQ(one_way, c.options.warps == WarpPattern::kConnected ? c.options.one_way_warps : 0);
  }
}

TEST(UniverseTest, RandomListsCarryTheWarpsOutsideOnlyWhereAsked) {
  SectorFileOptions options;
  options.sectors = 1000;
  options.warps = WarpPattern::kRandomLists;
  options.filler = Filler::kNoise;
  options.stream = Stream::kLinear;
  options.seed = 7;
  for (const bool outside : {false, true}) {
    options.warps_outside = outside;
    const auto warps = WarpsOf(MakeSectorFile(options), options.sectors);
    int out_of_range = 0;
    for (int s = 1; s <= options.sectors; ++s) {
      EXPECT_TRUE(warps[s].size() >= 2 && warps[s].size() <= 5) << s;
      for (const int to : warps[s]) out_of_range += to < 1 || to > options.sectors;
    }
    // The two are sector 3's second warp and sector 900's first; in-range lists must stay in range
    // otherwise.
    EXPECT_EQ(out_of_range, outside ? 2 : 0);
    if (outside) {
      // The lists index from 0, so [1] is the second slot, and 1001 is one past the 1000 sectors.
      EXPECT_EQ(warps[3][1], 1001);
      EXPECT_EQ(warps[900][0], -3);
    }
  }
}

TEST(UniverseTest, SettingsLandInTheirFieldsOverTheFiller) {
  SettingsFileOptions options;
  // The 47 bytes past the record let the checks below cover the filler there too.
  options.size = kSettingsRecordSize + 47;
  options.filler = SettingsFiller::kNonZeroNoise;
  options.seed = 3;
  options.values = {{&kTurnsSetting, 1100}, {&kPhotonSetting, 30}, {&kPlanetsSetting, 0}};
  const std::vector<uint8_t> file = MakeSettingsFile(options);
  ASSERT_EQ(file.size(), options.size);
  const std::span<const uint8_t, kSettingsRecordSize> record(file.data(), kSettingsRecordSize);
  EXPECT_EQ(GetGameSetting(record, kTurnsSetting), 1100);
  EXPECT_EQ(GetGameSetting(record, kPhotonSetting), 30);
  EXPECT_EQ(GetGameSetting(record, kPlanetsSetting), 0);
  // The filler draws no zero, so the one zero byte must come from the setting of 0; 1100, which is
  // 4 * 256 + 76, and 30 must add none.
  EXPECT_EQ(std::count(file.begin(), file.end(), 0), 1);  // the planets' maximum only
  options.filler = SettingsFiller::kZero;
  options.values.clear();
  EXPECT_EQ(MakeSettingsFile(options), std::vector<uint8_t>(options.size, 0));
}

TEST(UniverseTest, TreeAfterARunKeepsTheUniverseInTheTemporaryFile) {
  test::ScratchDir scratch;
  TreeOptions tree;
  // Names other than the defaults show that the tree follows the options. The log paths repeat the
  // data directory's name because each is relative to the BBS directory.
  tree.files.sectors = "SECTORS.D8A";
  tree.files.data_directory = "DATA";
  tree.files.sysop_log = "DATA/SYSOP.LOG";
  tree.files.user_log = "DATA/USER.LOG";
  tree.sectors.sectors = 400;
  tree.black_hole = BlackHoleEntry{11, {10, 12, 0, 0, 0, 0}};
  tree.after_run.emplace();
  tree.user_log = "news\r\n";
  WriteTree(RealFileSystem(), "deep/BBS", tree);

  // The same options give the same bytes, so the expected universe can be generated again here
  // instead of being kept from the write.
  const std::vector<uint8_t> universe = MakeSectorFile(tree.sectors);
  EXPECT_EQ(test::ReadBytes("deep/BBS/SECTTEMP.D8A"), universe);
  const std::vector<uint8_t> after = test::ReadBytes("deep/BBS/SECTORS.D8A");
  ASSERT_EQ(after.size(), universe.size());
  int changed = 0;
  for (int s = 1; s <= tree.sectors.sectors; ++s) {
    SectorRecord record = RecordOf(after, s);
    SectorRecord before = RecordOf(universe, s);
    changed += MapSlot(record, 1) != MapSlot(before, 1);
    // Putting the old first warp back leaves any other difference in the record to fail the
    // comparison.
    SetMapSlot(record, 1, MapSlot(before, 1));
    EXPECT_EQ(record, before) << "sector " << s << " changed outside its first warp";
  }
  EXPECT_GT(changed, 0);
  // At most 20, not exactly 20: a sector drawn twice or a redraw that gives the old warp again
  // would lower the count.
  EXPECT_LE(changed, tree.after_run->changes);
  const std::vector<uint8_t> hole = test::ReadBytes("deep/BBS/KXBLK.SEC");
  EXPECT_EQ(DecodeBlackHoleEntry(hole).sector, 11);
  EXPECT_EQ(test::ReadFile("deep/BBS/DATA/USER.LOG"), "news\r\n");
  EXPECT_EQ(test::ReadFile("deep/BBS/DATA/SYSOP.LOG"), "");
  EXPECT_EQ(test::ReadBytes("deep/BBS/ZIZAR.CFG").size(), kSettingsRecordSize);
  EXPECT_FALSE(test::Exists("deep/BBS/KXGAME.CFG"));  // no control record given
}

}  // namespace
}  // namespace kx::universe
