/*
 * Checks the load and the save of the warp map against small sector files written to disk for each
 * case. A test builds a patterned file, sets a few slots, loads it through the run context and
 * compares the map, the working copy, the screen, the logs and the pauses. The save tests then
 * change the map and compare the live file byte for byte with the same edits made to the test's
 * own bytes. The sector count must be set before the load, and the load must come before the save,
 * which reads the working copy that the load left.
 */
#include "run/warp_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/dos_error.h"
#include "files/staged_file.h"
#include "format/bytes.h"
#include "format/sector_record.h"
#include "run/run_test_context.h"

namespace kx {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr char kLive[] = "SECTORS.D8A";
constexpr char kWorkingCopy[] = "data/SECTORS.D8A";

// `records` sector records with every byte patterned and every warp slot empty, then `tail`.
Bytes SectorFile(int records, size_t tail = 0) {
  Bytes file(records * kSectorRecordSize + tail);
  // Bytes one record apart differ by 7 * 91 + 1 = 638, which is 126 modulo 256, so a record
  // written to its neighbour's place shows up in the comparison.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + i / 91);
  // The pattern would otherwise read as slot values outside 0 to N and set off repairs; 0 is in
  // range, so an untouched file loads without an alert.
  for (int s = 1; s <= records; ++s) {
    for (int slot = 1; slot <= 6; ++slot)
      Put16(&file[(s - 1) * kSectorRecordSize + kMapSlotOffset + 2 * (slot - 1)], 0);
  }
  return file;
}

// Sectors and slots count from 1: sector 3, slot 2 lies 2 * 91 + kMapSlotOffset + 2 bytes into the
// file. The tests use it both to prepare the input and to build the expected result.
void SetSlot(Bytes& file, int sector, int slot, int16_t value) {
  Put16(&file[(sector - 1) * kSectorRecordSize + kMapSlotOffset + 2 * (slot - 1)], value);
}

// Formats the low 32 bits as the load does: 0x12345678 becomes "4660:22136". The block must still
// be reserved, so call it before a save, which releases the map.
std::string Address(const WarpMap& map, int block) {
  const uintptr_t a = map.BlockAddress(block);
  return std::to_string((a >> 16) & 0xFFFF) + ":" + std::to_string(a & 0xFFFF);
}

class WarpMapTest : public testing::Test {
 protected:
  // The working copy is staged in the data directory, so the directory has to exist before a load.
  WarpMapTest() {
    test::MakeDirectory("data");
    t.run.control.SectorFileName = kLive;
    t.run.control.DataPath = "data/";
  }
  void UseSectors(int n) { t.run.control.SectorCount = static_cast<int16_t>(n); }

  test::TestRun t;
};

TEST_F(WarpMapTest, RepairsWarpsOutsideTheUniverseInSlotOrder) {
  UseSectors(5);
  Bytes file = SectorFile(5);
  SetSlot(file, 3, 1, 5);   // N itself is a sector
  SetSlot(file, 3, 2, 6);   // N + 1 is not
  SetSlot(file, 3, 4, -2);  // nor is a negative number
  // The last slot of the last record, holding the highest valid value: it catches a loop or a
  // range check that stops one short.
  SetSlot(file, 5, 6, 5);
  test::WriteBytes(kLive, file);

  WarpMap map = LoadWarpMap(t.run);
  // Slots 2 and 4 are repaired to 1; the zeros stay, since 0 is within the accepted range.
  const int16_t expected[] = {5, 1, 0, 1, 0, 0};
  for (int slot = 1; slot <= 6; ++slot) EXPECT_EQ(map.Slot(3, slot), expected[slot - 1]);
  EXPECT_EQ(map.Slot(5, 6), 5);
  EXPECT_EQ(test::ReadBytes(kWorkingCopy), file);  // the working copy keeps the bad values

  const std::string alert = "****** WARP TABLE INTEGRITY FAILURE!!!!!!! *****";
  EXPECT_EQ(std::count(t.lines().begin(), t.lines().end(), alert), 2);
  // Each alert line ends in two bell characters, so two alerts ring four times.
  EXPECT_EQ(t.screen.bells(), 4);
  EXPECT_EQ(t.screen.attr(), kGreen << 4 | kWhite);  // left as the alert set it
  EXPECT_EQ(t.screen.window_left(), 1);
  EXPECT_EQ(t.screen.window_bottom(), 25);
  EXPECT_EQ(t.clock.pauses, (std::vector<int>{50000, 50000}));
  EXPECT_EQ(test::TestRun::SysopLog(),
            "***** Loading Sector Map ******\r\n"
            "\r\n*** WARP TABLE INTEGRITY ERROR @ Sector:3 Warp #:2\r\n"
            "\r\n*** WARP TABLE INTEGRITY ERROR @ Sector:3 Warp #:4\r\n");
  const std::string rule(52, '=');
  const std::string notice =
      "\r\n" + rule + "\r\n\r\nRIdov Korvex Detected a warp table error and has\r\n" +
      "\r\ncorrected it. Please inform your Sysop!!\r\n\r\n" + rule + "\r\n\r\n";
  EXPECT_EQ(test::TestRun::UserLog(), notice + notice);

  // The save takes the slots from the map and the other bytes from the working copy, so the
  // repaired values reach the live file although the copy still holds 6 and -2.
  SaveWarpMap(t.run, map);
  SetSlot(file, 3, 2, 1);
  SetSlot(file, 3, 4, 1);
  EXPECT_EQ(test::ReadBytes(kLive), file);
  EXPECT_TRUE(StagedFile::LeftoversOf(RealFileSystem(), kLive).empty());
  EXPECT_TRUE(test::TestRun::SysopLog().ends_with("4\r\n***** Saving Sector Map ******\r\n"));
}

TEST_F(WarpMapTest, ShowsBlocksAndBoundaries) {
  // Two full chunks of 500 records, with the last sector on a block boundary: 1000 / 500 + 1 puts
  // it in block 3.
  UseSectors(1000);
  test::WriteBytes(kLive, SectorFile(1000));
  WarpMap map = LoadWarpMap(t.run);

  const auto& lines = t.lines();
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[0], "Allocating 500 Sectors Memory #1");
  EXPECT_EQ(lines[1], "(1)HEAP @:" + Address(map, 1) + "  Allocating 500 Sectors Memory #2");
  EXPECT_EQ(lines[11], "(11)HEAP @:" + Address(map, 11) + "  Reading Universe");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 12, lines.end()),
            (std::vector<std::string>{"Boundary @ 1 >" + Address(map, 1),
                                      "Boundary @ 500 >" + Address(map, 2),
                                      "Boundary @ 1000 >" + Address(map, 3)}));
  EXPECT_EQ(test::TestRun::SysopLog(), "***** Loading Sector Map ******\r\n");
  EXPECT_EQ(test::TestRun::UserLog(), "");
  EXPECT_TRUE(t.clock.pauses.empty());
}

TEST_F(WarpMapTest, ShortSectorFileStopsTheLoadAndIsLeftAlone) {
  UseSectors(5);
  // The read returns 3 * 91 + 40 = 313 bytes, which is three whole records where five are wanted.
  const Bytes file = SectorFile(3, 40);
  test::WriteBytes(kLive, file);
  // The load must not go past the end of the sector file.
  test::ExpectDosError(kDiskReadError, [&] { LoadWarpMap(t.run); });
  EXPECT_EQ(test::ReadBytes(kLive), file);
  // The whole records are committed before the error is thrown; the 40 bytes of the partial one
  // are left out.
  EXPECT_EQ(test::ReadBytes(kWorkingCopy), Bytes(file.begin(), file.begin() + 3 * 91));
}

// With the data path naming the directory of the live file or of the sector file under the BBS
// path, the load created the working copy over that file before it read it, and emptied it.
TEST_F(WarpMapTest, WorkingCopyIsNeverCreatedOverTheFileItCopies) {
  UseSectors(3);
  const Bytes file = SectorFile(3);
  // The load opens the live file before it compares the paths, so the file must exist in both
  // passes for the refusal to be reached.
  test::WriteBytes(kLive, file);
  test::MakeDirectory("bbs");
  test::WriteBytes(std::string("bbs/") + kLive, file);
  t.run.control.BbsPath = "bbs/";
  // "./" makes the working copy's name that of the live file, "bbs/" that of the sector file under
  // the BBS path.
  for (const char* data_path : {"./", "bbs/"}) {
    SCOPED_TRACE(data_path);
    t.run.control.DataPath = data_path;
    test::ExpectDosError(
        kAccessDenied, [&] { LoadWarpMap(t.run); },
        "Runtime error 5: create " + std::string(data_path) + kLive + " (the sector file itself)");
    EXPECT_EQ(test::ReadBytes(kLive), file);
    EXPECT_EQ(test::ReadBytes(std::string("bbs/") + kLive), file);
  }
}

TEST_F(WarpMapTest, SaveKeepsRecordsPastTheUniverse) {
  UseSectors(3);
  Bytes file = SectorFile(5, 10);
  // With N = 3, a value of 99 would raise the alert if record 4 were loaded; the empty user log
  // below shows that it is not.
  SetSlot(file, 4, 1, 99);  // past N: neither checked nor changed
  test::WriteBytes(kLive, file);

  WarpMap map = LoadWarpMap(t.run);
  EXPECT_EQ(test::ReadBytes(kWorkingCopy), Bytes(file.begin(), file.begin() + 3 * 91));
  EXPECT_EQ(test::TestRun::UserLog(), "");
  map.SetSlot(2, 1, 3);
  map.SetSlot(3, 6, 1);
  SaveWarpMap(t.run, map);

  SetSlot(file, 2, 1, 3);
  SetSlot(file, 3, 6, 1);
  // The save appends the live file from byte 3 * 91 = 273 on: records 4 and 5 and the 10 odd
  // bytes.
  EXPECT_EQ(test::ReadBytes(kLive), file);
  EXPECT_EQ(test::TestRun::SysopLog(),
            "***** Loading Sector Map ******\r\n***** Saving Sector Map ******\r\n");
  EXPECT_EQ(t.lines().back(), "writing Universe");
}

TEST_F(WarpMapTest, FailedSaveLeavesTheSectorFileAsItWas) {
  UseSectors(4);
  const Bytes file = SectorFile(4);
  test::WriteBytes(kLive, file);
  WarpMap map = LoadWarpMap(t.run);
  // Makes the map differ from the file, so that a save that went through would be noticed.
  map.SetSlot(1, 1, 2);
  // The working copy loses its last records, so the save cannot read them.
  const Bytes copy = test::ReadBytes(kWorkingCopy);
  // Leaves 182 of the 364 bytes that the save asks for in its single chunk, so the exact read
  // throws before the staged file is committed.
  test::WriteBytes(kWorkingCopy, Bytes(copy.begin(), copy.begin() + 2 * 91));

  EXPECT_THROW(SaveWarpMap(t.run, map), DosError);
  EXPECT_EQ(test::ReadBytes(kLive), file);
  EXPECT_TRUE(StagedFile::LeftoversOf(RealFileSystem(), kLive).empty());
  // The saving line is logged only after the commit, so it is missing here.
  EXPECT_EQ(test::TestRun::SysopLog(), "***** Loading Sector Map ******\r\n");
}

}  // namespace
}  // namespace kx
