/*
 * Runs the worm hole on sector files of known records and compares the result byte for byte, along
 * with the temporary file, the screen and the sysop log. The expected targets are fixed numbers,
 * which hold because the tests control both the clock that reseeds the generator and the
 * generator's state.
 */
#include "run/worm_hole.h"

#include <gtest/gtest.h>

#include "files/dos_error.h"
#include "files/staged_file.h"
#include "run/hole_test_fixture.h"

namespace kx::test {
namespace {

using WormHoleTest = HoleTest;

TEST_F(WormHoleTest, DrawsSixTargetsAfterReseedingAtEachCopiedRecord) {
  WriteSectors(5);
  clock.step_hundredths = 1;  // reseeds at 56.78 and 56.79; the draws follow the last one
  run.control.WormHoleSector = 3;
  RunWormHole(run);

  // One clock reading for each of the two records copied before sector 3.
  EXPECT_EQ(clock.now_calls, 2);
  // Targets may exceed the five records in the file, as the draw is bounded by SectorCount and not
  // by the file's length.
  const std::vector<int16_t> targets = {77, 33, 6, 31, 59, 85};
  std::vector<uint8_t> expected = KnownSectorFile(5);
  SectorRecord worm_hole = KnownRecord(3);
  SetHoleSlots(worm_hole, targets);
  std::copy(worm_hole.begin(), worm_hole.end(), expected.begin() + 2 * kSectorRecordSize);
  EXPECT_EQ(Sectors(), expected);
  // The temporary file keeps the records as they were before the change.
  EXPECT_EQ(ReadBytes(kTempPath), KnownSectorFile(5));
  EXPECT_TRUE(StagedFile::LeftoversOf(RealFileSystem(), kSectorPath).empty());

  EXPECT_EQ(SysopLog(),
            "WormHole Linking To : 77\r\nWormHole Linking To : 33\r\nWormHole Linking To : 6\r\n"
            "WormHole Linking To : 31\r\nWormHole Linking To : 59\r\nWormHole Linking To : 85\r\n");
  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{
                               "------[WORM HOLE]------",
                               "Searching for start of WormHole..@3 Found it!",
                               "Modifying wormhole!",
                               "Balance of warps..Done!",
                               "",
                           }));
}

TEST_F(WormHoleTest, SectorOneOrLessIsRecordOneWithoutReseeding) {
  for (const int16_t w : {int16_t{1}, int16_t{0}, int16_t{-4}}) {
    SCOPED_TRACE(w);
    WriteSectors(2);
    // No reseeding happens in these cases, so without this the second pass would go on from where
    // the first left the generator.
    run.random.set_state(0);
    run.control.WormHoleSector = w;
    RunWormHole(run);

    std::vector<uint8_t> expected = KnownSectorFile(2);
    SectorRecord first = KnownRecord(1);
    SetHoleSlots(first, {1, 57, 30, 77, 87, 18});  // the first draws of the generator
    std::copy(first.begin(), first.end(), expected.begin());
    EXPECT_EQ(Sectors(), expected);
    // A run ends with five screen lines, the last one empty, so the search line is fourth from the
    // end however many passes came before.
    EXPECT_EQ(ScreenLines()[ScreenLines().size() - 4],
              "Searching for start of WormHole..@" + std::to_string(w) + " Found it!");
  }
  EXPECT_EQ(clock.now_calls, 0);
}

TEST_F(WormHoleTest, SectorCountZeroLinksEverySlotToSectorOne) {
  WriteSectors(1);
  run.control.WormHoleSector = 1;
  run.control.SectorCount = 0;
  RunWormHole(run);
  EXPECT_EQ(HoleSlots(RecordAt(Sectors(), 1)), (std::vector<int16_t>{1, 1, 1, 1, 1, 1}));
}

// A worm hole past the last record, or an empty file: the read fails, and the sector file
// must keep every record it had.
TEST_F(WormHoleTest, MissingWormHoleRecordStopsWithSectorFileUnchanged) {
  struct Case {
    int records;
    int16_t worm_hole;
  };
  // The read fails at the worm hole itself, during the copying before it, and on the very first
  // record of an empty file.
  for (const Case c : {Case{4, 5}, Case{4, 9}, Case{0, 1}}) {
    SCOPED_TRACE(c.worm_hole);
    WriteSectors(c.records);
    WriteFile("SYSOP.LOG", "");
    run.control.WormHoleSector = c.worm_hole;
    ExpectDosError(kDiskReadError, [&] { RunWormHole(run); });
    EXPECT_EQ(Sectors(), KnownSectorFile(c.records));
    EXPECT_EQ(ReadBytes(kTempPath), KnownSectorFile(c.records));
    EXPECT_TRUE(StagedFile::LeftoversOf(RealFileSystem(), kSectorPath).empty());
    // The targets are logged only after the worm hole's record has been read, so a failed read
    // logs none.
    EXPECT_EQ(SysopLog(), "");
  }
}

}  // namespace
}  // namespace kx::test
