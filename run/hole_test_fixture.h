// Shared by the tests of the steps that rewrite the sector file: a scratch BBS directory with a
// sector file of known bytes, and the run fixture on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/sector_record.h"
#include "run/run_context.h"
#include "run/run_test_context.h"
#include "tests/test_support.h"

namespace kx::test {

// Record k of a sector file of known bytes: every byte differs from its neighbours and from the
// same byte of the other records, so a byte moved or lost shows.
inline SectorRecord KnownRecord(int k) {
  SectorRecord record;
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(k * 37 + i * 3 + 1);
  return record;
}

inline std::vector<uint8_t> KnownSectorFile(int records) {
  std::vector<uint8_t> bytes;
  for (int k = 1; k <= records; ++k) {
    const SectorRecord record = KnownRecord(k);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Record k (from 1) of a sector file's bytes.
inline SectorRecord RecordAt(const std::vector<uint8_t>& bytes, int k) {
  SectorRecord record;
  std::copy_n(bytes.begin() + (k - 1) * kSectorRecordSize, kSectorRecordSize, record.begin());
  return record;
}

inline std::vector<int16_t> HoleSlots(const SectorRecord& record) {
  std::vector<int16_t> slots;
  for (int slot = 1; slot <= kWarpSlots; ++slot) slots.push_back(HoleSlot(record, slot));
  return slots;
}

inline void SetHoleSlots(SectorRecord& record, const std::vector<int16_t>& slots) {
  for (int slot = 1; slot <= kWarpSlots; ++slot) SetHoleSlot(record, slot, slots[slot - 1]);
}

// The test control record on a tree whose BBS directory is "GAME".
inline ControlRecord HoleControl() {
  ControlRecord c = TestControl();
  c.BbsPath = "GAME\\";
  c.SectorFileName = "TWSECT.DAT";
  c.SectorCount = 100;
  c.WormHoleSector = 3;
  return c;
}

constexpr char kSectorPath[] = "GAME/TWSECT.DAT";
constexpr char kTempPath[] = "GAME/SECTTEMP.D8A";
constexpr char kBlackHolePath[] = "GAME/KXBLK.SEC";

class HoleTest : public ::testing::Test {
 protected:
  HoleTest() { MakeDirectory("GAME"); }

  void WriteSectors(int records) { WriteBytes(kSectorPath, KnownSectorFile(records)); }
  std::vector<uint8_t> Sectors() { return ReadBytes(kSectorPath); }
  std::string SysopLog() { return ReadFile("SYSOP.LOG"); }
  // The screen's lines, the last one perhaps unfinished (empty when the last line was ended).
  std::vector<std::string> ScreenLines() const { return fixture.recorder.AllLines(); }

  TestRun fixture{HoleControl()};
  FakeClock& clock = fixture.clock;
  RunContext& run = fixture.run;
};

}  // namespace kx::test
