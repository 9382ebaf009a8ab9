#include "run/black_hole.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "files/dos_error.h"
#include "files/staged_file.h"
#include "run/hole_test_fixture.h"
#include "run/night_transaction.h"
#include "run/worm_hole.h"

namespace kx::test {
namespace {

using BlackHoleTest = HoleTest;

// The 14 bytes of a data file, or fewer when `values` is given.
std::vector<uint8_t> DataFile(const std::vector<int16_t>& values) {
  std::vector<uint8_t> bytes(2 * values.size());
  for (size_t i = 0; i < values.size(); ++i) Put16(bytes.data() + 2 * i, values[i]);
  return bytes;
}

std::vector<uint8_t> WithRecord(std::vector<uint8_t> file, int k, const SectorRecord& record) {
  std::copy(record.begin(), record.end(), file.begin() + (k - 1) * kSectorRecordSize);
  return file;
}

SectorRecord WithSlots(int k, const std::vector<int16_t>& slots) {
  SectorRecord record = KnownRecord(k);
  SetHoleSlots(record, slots);
  return record;
}

std::string BlackHoleLog(const std::vector<int16_t>& entry) {
  std::string log = "BlackHole Is At : " + std::to_string(entry[0]) + "\r\n";
  for (size_t i = 1; i < entry.size(); ++i) {
    log += "BlackHole Warp To : " + std::to_string(entry[i]) + "\r\n";
  }
  return log;
}

TEST_F(BlackHoleTest, FirstRunBuildsAtSectorElevenAndSecondRunRestoresIt) {
  WriteSectors(12);
  const std::vector<int16_t> original = HoleSlots(KnownRecord(11));
  RunBlackHole(run);

  // Slot 1 and every filled slot lead to the sector itself; the rest of the record is carried.
  const std::vector<uint8_t> built =
      WithRecord(KnownSectorFile(12), 11, WithSlots(11, {11, 11, 11, 11, 11, 11}));
  EXPECT_EQ(Sectors(), built);
  EXPECT_EQ(ReadBytes(kTempPath), KnownSectorFile(12));
  std::vector<int16_t> entry = {11};
  entry.insert(entry.end(), original.begin(), original.end());
  EXPECT_EQ(ReadBytes(kBlackHolePath), DataFile(entry));
  EXPECT_EQ(SysopLog(), BlackHoleLog(entry));
  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{"------[BLACK HOLE]------",
                                                     " >Building New BlackHole @11", "Done!", ""}));
  EXPECT_EQ(clock.now_calls, 12);  // reseeded after every record

  // A later run that draws sector 12 (the second of the 4990 it draws from) gives sector 11 its
  // warps back.
  run.random.set_state(FindState([](RandomGenerator& g) { return g.Draw(4990) + 11 == 12; }));
  RunBlackHole(run);
  std::vector<uint8_t> moved =
      WithRecord(KnownSectorFile(12), 12, WithSlots(12, {12, 12, 12, 12, 12, 12}));
  EXPECT_EQ(Sectors(), moved);
  EXPECT_EQ(ReadBytes(kTempPath), built);
  EXPECT_EQ(ScreenLines()[4], " >Erasing Old BlackHole @11");
  EXPECT_EQ(ScreenLines()[5], " >Building New BlackHole @12");
}

TEST_F(BlackHoleTest, SameSectorIsRestoredThenRebuilt) {
  WriteSectors(11);
  const std::vector<int16_t> original = {0, 4, 0, 9, 0, 2};
  WriteBytes(kSectorPath,
             WithRecord(KnownSectorFile(11), 11, WithSlots(11, {11, 11, 0, 11, 0, 11})));
  WriteBytes(kBlackHolePath, DataFile({11, 0, 4, 0, 9, 0, 2}));
  RunBlackHole(run);

  // An empty slot 1 leads to the sector all the same; other empty slots stay empty.
  EXPECT_EQ(Sectors(), WithRecord(KnownSectorFile(11), 11, WithSlots(11, {11, 11, 0, 11, 0, 11})));
  EXPECT_EQ(ReadBytes(kBlackHolePath), DataFile({11, 0, 4, 0, 9, 0, 2}));
  EXPECT_EQ(ScreenLines(),
            (std::vector<std::string>{"------[BLACK HOLE]------", " >Erasing Old BlackHole @11",
                                      " >Building New BlackHole @11", "Done!", ""}));
}

// Values the data file does not hold keep their presets: slots of 1, or sector -5.
TEST_F(BlackHoleTest, ShortDataFileKeepsPresetsForMissingValues) {
  struct Case {
    std::vector<uint8_t> data;
    std::vector<int16_t> restored;  // slots of record 5 afterwards; empty: unchanged
  };
  std::vector<uint8_t> odd = DataFile({5, 7, 8});
  odd.push_back(0x33);  // half a value is no value
  const Case cases[] = {
      {DataFile({5, 7, 8}), {7, 8, 1, 1, 1, 1}},
      {odd, {7, 8, 1, 1, 1, 1}},
      {DataFile({5}), {1, 1, 1, 1, 1, 1}},
      {{0x05}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    WriteSectors(10);
    WriteBytes(kBlackHolePath, c.data);
    run.random.set_state(0);
    RunBlackHole(run);
    const std::vector<uint8_t> expected =
        c.restored.empty() ? KnownSectorFile(10)
                           : WithRecord(KnownSectorFile(10), 5, WithSlots(5, c.restored));
    EXPECT_EQ(Sectors(), expected);
  }
}

TEST_F(BlackHoleTest, SectorBeyondTheFileBuildsNothingAndIsSavedWithEmptySlots) {
  WriteSectors(10);
  WriteBytes(kBlackHolePath, DataFile({3, 1, 2, 3, 4, 5, 6}));
  RunBlackHole(run);

  EXPECT_EQ(Sectors(), WithRecord(KnownSectorFile(10), 3, WithSlots(3, {1, 2, 3, 4, 5, 6})));
  EXPECT_EQ(ReadBytes(kBlackHolePath), DataFile({11, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{"------[BLACK HOLE]------",
                                                     " >Erasing Old BlackHole @3", "Done!", ""}));
}

TEST_F(BlackHoleTest, OldSectorOutsideTheFileErasesNothing) {
  for (const int16_t old_sector : {int16_t{0}, int16_t{-5}, int16_t{13}}) {
    SCOPED_TRACE(old_sector);
    WriteSectors(12);
    WriteBytes(kBlackHolePath, DataFile({old_sector, 1, 2, 3, 4, 5, 6}));
    run.random.set_state(0);
    RunBlackHole(run);
    EXPECT_EQ(Sectors(),
              WithRecord(KnownSectorFile(12), 11, WithSlots(11, {11, 11, 11, 11, 11, 11})));
  }
}

TEST_F(BlackHoleTest, AfterTheWormHoleTheTemporaryFileHoldsTheWormHolesResult) {
  WriteSectors(12);
  run.control.WormHoleSector = 11;
  RunWormHole(run);
  const std::vector<uint8_t> after_worm_hole = Sectors();
  const std::vector<int16_t> worm_targets = HoleSlots(RecordAt(after_worm_hole, 11));
  run.random.set_state(0);  // draws sector 11 again: the worm hole becomes the black hole
  RunBlackHole(run);

  EXPECT_EQ(ReadBytes(kTempPath), after_worm_hole);
  EXPECT_EQ(Sectors(),
            WithRecord(KnownSectorFile(12), 11, WithSlots(11, {11, 11, 11, 11, 11, 11})));
  std::vector<int16_t> entry = {11};
  entry.insert(entry.end(), worm_targets.begin(), worm_targets.end());
  EXPECT_EQ(ReadBytes(kBlackHolePath), DataFile(entry));
}

// A run that stops, in the sector file or in writing the data file, must leave a whole data
// file behind.
TEST_F(BlackHoleTest, FailureKeepsTheDataFileWhole) {
  const std::vector<uint8_t> data = DataFile({5, 1, 2, 3, 4, 5, 6});
  WriteBytes(kBlackHolePath, data);
  std::vector<uint8_t> partial = KnownSectorFile(12);
  partial.resize(partial.size() - 40);
  WriteBytes(kSectorPath, partial);
  EXPECT_THROW(RunBlackHole(run), DosError);
  EXPECT_EQ(ReadBytes(kBlackHolePath), data);
  EXPECT_EQ(Sectors(), partial);
}

TEST_F(BlackHoleTest, DataFileThatIsTheSectorFileIsRefused) {
  WriteSectors(12);
  run.control.BlackHoleFileName = "twsect.dat";
  EXPECT_THROW(RunBlackHole(run), DosError);
  EXPECT_EQ(Sectors(), KnownSectorFile(12));
}

}  // namespace
}  // namespace kx::test
