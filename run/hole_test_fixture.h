// Shared by the tests of the steps that rewrite the sector file: a scratch BBS directory with a
// sector file of known bytes, and a run context whose logs are open on empty files and whose
// screen lines are captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen.h"
#include "common/sector_record.h"
#include "common/text_file.h"
#include "run/run_context.h"
#include "tests/test_support.h"

namespace kx::test {

// Collects what is written to the screen as lines; the last one may be unfinished.
class LineCapture final : public ScreenListener {
 public:
  void OnText(std::string_view text) override { lines.back() += text; }
  void OnLineEnd() override { lines.emplace_back(); }
  std::vector<std::string> lines{""};
};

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

inline ControlRecord HoleControl() {
  ControlRecord c;
  c.BbsPath = "GAME\\";
  c.DataPath = "";
  c.SectorFileName = "TWSECT.DAT";
  c.BlackHoleFileName = "KXBLK.SEC";
  c.SysopLogName = "SYSOP.LOG";
  c.UserLogName = "USER.LOG";
  c.SectorCount = 100;
  c.WormHoleSector = 3;
  return c;
}

constexpr char kSectorPath[] = "GAME/TWSECT.DAT";
constexpr char kTempPath[] = "GAME/SECTTEMP.D8A";
constexpr char kBlackHolePath[] = "GAME/KXBLK.SEC";

class HoleTest : public ::testing::Test {
 protected:
  HoleTest() : run(HoleControl(), screen, clock) {
    MakeDirectory("GAME");
    WriteFile("SYSOP.LOG", "");
    WriteFile("USER.LOG", "");
    run.sysop_log = TextLog::OpenAppend("SYSOP.LOG");
    run.user_log = TextLog::OpenAppend("USER.LOG");
    screen.SetListener(&capture);
  }

  void WriteSectors(int records) { WriteBytes(kSectorPath, KnownSectorFile(records)); }
  std::vector<uint8_t> Sectors() { return ReadBytes(kSectorPath); }
  std::string SysopLog() { return ReadFile("SYSOP.LOG"); }
  const std::vector<std::string>& ScreenLines() const { return capture.lines; }

  ScratchDir dir;
  FakeClock clock;
  TextScreen screen;
  LineCapture capture;
  RunContext run;
};

}  // namespace kx::test
