// The warp map's repair pause as the program makes it: none without a terminal, however many
// warps the run repairs, and the dry run's word on how long a run on a terminal would pause.
// (On a terminal, tests/repair_pause_test.sh drives it in tmux.)
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "format/sector_record.h"
#include "tests/fault/korvex_process.h"
#include "tests/fault/sample_tree.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

class RepairPauseTest : public ::testing::Test {
 protected:
  // The sample tree with `bad` warps outside the universe (slot 1 of sectors 1 to `bad`) and
  // every other warp inside it. The holes are off, so that no sector changes before the load.
  void WriteTree(int bad) {
    ControlRecord control = SampleControl();
    control.WormHoleOn = control.BlackHoleOn = 0;
    WriteSampleTree(bbs_, control);
    std::vector<uint8_t> sectors = SampleSectorFile();
    for (int sector = 1; sector <= kSampleSectors; ++sector) {
      for (int slot = 1; slot <= kWarpSlots; ++slot) {
        uint8_t* warp = &sectors[(sector - 1) * kSectorRecordSize + kMapSlots.OffsetOf(slot)];
        if (Get16(warp) < 0 || Get16(warp) > kSampleSectors) Put16(warp, 1);
        if (slot == 1 && sector <= bad) Put16(warp, -1);
      }
    }
    WriteBytes(bbs_ + "/" + kSectorFile, sectors);
  }
  ProcessResult Korvex(const std::vector<std::string>& options) {
    std::vector<std::string> arguments = options;
    arguments.push_back(kControlFile);
    return RunKorvexProcess(bbs_, bbs_, arguments, {}, false);
  }

  ScratchDir scratch_;
  std::string bbs_ = scratch_.path() + "/BBS";
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A cron run slept 50 seconds for each repair, for hours, holding the universe all the while.
TEST_F(RepairPauseTest, WithoutATerminalTwentyRepairsDoNotPause) {
  WriteTree(20);
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run = Korvex({});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(Count(ReadFile(bbs_ + "/" + kSysopLog), "WARP TABLE INTEGRITY ERROR"), 20u);
  EXPECT_EQ(Count(run.out, "WARP TABLE INTEGRITY FAILURE"), 20u);
  // One pause alone would take 50 seconds.
  EXPECT_LT(took, std::chrono::seconds(50));
}

// The dry run listed the repairs and said nothing of the hours a run on a terminal would pause.
TEST_F(RepairPauseTest, TheDryRunSaysHowLongARunOnATerminalWouldPause) {
  const struct {
    int bad;
    const char* line;  // nullptr: no word on pauses
  } cases[] = {
      {0, nullptr},
      {1, "On a terminal the run would pause 50 seconds in all for 1 warp repair (a key ends "
          "each pause; without a terminal, or with --no-pause, it does not pause).\n"},
      {20, "On a terminal the run would pause 16 minutes 40 seconds in all for 20 warp repairs"},
      {80, "would pause 1 hour 6 minutes 40 seconds in all for 80 warp repairs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    WriteTree(c.bad);
    const ProcessResult dry = Korvex({"--dry-run"});
    EXPECT_EQ(dry.code, 0) << dry.err;
    if (c.line == nullptr) {
      EXPECT_EQ(dry.out.find("would pause"), std::string::npos) << dry.out;
    } else {
      EXPECT_NE(dry.out.find(c.line), std::string::npos) << dry.out.substr(0, 600);
    }
  }
}

}  // namespace
}  // namespace kx::test
