/*
 * Checks the settings randomisers at two levels. The fixture tests write a settings file and an
 * empty sysop log into a scratch directory, run RunRandomisers on them from a fixed generator
 * state, then compare the file bytes, the screen rows and the log text. The DrawSettings tests
 * work on a record in memory and need no files. Expected values are literal results of the
 * generator's sequence, so they depend on its state, on the limits in Control() and on how many
 * draws came before.
 */
#include "run/randomisers.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "console/screen.h"
#include "files/dos_error.h"
#include "files/staged_file.h"
#include "format/bytes.h"
#include "run/run_context.h"
#include "tests/test_support.h"

namespace kx {
namespace {

using test::ReadBytes;
using test::ReadFile;
using test::WriteBytes;
using test::WriteFile;

// Fixed so that the draws repeat; another state changes the expected drawn values below.
constexpr uint32_t kState = 0x12345678;
const char kSettingsPath[] = "game/ZIZAR.CFG";

// A settings file whose every byte differs from its neighbours, with bytes the game keeps
// after the record.
std::vector<uint8_t> SettingsFile() {
  std::vector<uint8_t> bytes;
  // Neighbours differ by 7 modulo 256, so a value stored one byte off shows up in a whole-file
  // comparison.
  for (int i = 0; i < 153; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
  bytes.insert(bytes.end(), {'T', 'A', 'I', 'L', 0, 255});
  return bytes;
}

// All limits set so that every switch on gives a value that fits; all switches off.
ControlRecord Control() {
  ControlRecord c = test::TestControl();
  // Case and separator differ from kSettingsPath on purpose: the run has to find game/ZIZAR.CFG
  // from these DOS-style names.
  c.BbsPath = "GAME\\";
  c.SettingsFileName = "zizar.cfg";
  c.TurnsLow = 1000, c.TurnsHigh = 1300;
  // The negative lower limit gives a draw range of 200 - (-50) = 250, and a draw of 59 becomes 9.
  c.ColonistLow = -50, c.ColonistHigh = 200;
  c.PortRegenLow = 4, c.PortRegenHigh = 23;
  c.PlanetsLow = 0, c.PlanetsHigh = 10;
  c.PhotonLow = 1, c.PhotonHigh = 30;
  c.NavHazLow = 2, c.NavHazHigh = 9;
  return c;
}

class RandomisersTest : public ::testing::Test {
 protected:
  RandomisersTest() {
    test::MakeDirectory("game");
    WriteBytes(kSettingsPath, SettingsFile());
    WriteFile("SYSOP.LOG", "");
  }

  // Runs the step with the generator at kState.
  void Run(const ControlRecord& control) {
    // A new context for each call, so a second Run in the same test starts again from kState and
    // not from where the first one stopped.
    RunContext run(RealFileSystem(), control, screen, clock);
    run.sysop_log = TextLog::OpenAppend(RealFileSystem(), "SYSOP.LOG");
    run.random.set_state(kState);
    RunRandomisers(run);
    run.sysop_log->Close();
  }

  // The rows above the cursor, counted from 1; the cursor's own row is left out because WriteLine
  // has already moved past the last text.
  std::vector<std::string> ScreenRows() const {
    std::vector<std::string> rows;
    for (int row = 1; row < screen.CursorRow(); ++row) rows.push_back(screen.RowText(row));
    return rows;
  }

  // Members are built before the constructor's body runs, so the scratch directory exists by the
  // time the body makes the game folder and its files.
  test::ScratchDir dir;
  TextScreen screen;
  test::FakeClock clock;
};

struct OneRandomiser {
  std::function<void(ControlRecord&)> switch_on;
  size_t offset;
  size_t width;
  // The value as stored, lower limit included: for turns a draw of 159 plus 1000 gives 1159.
  int expected;  // the first draw from kState within the limits of Control()
  std::string title;
  std::string screen_line;
  std::string log_text;
};

TEST_F(RandomisersTest, EachRandomiserWritesOnlyItsFieldAndItsLines) {
  // The photon case switches on with 5 because any non-zero switch counts as on.
  const std::vector<OneRandomiser> cases = {
      {[](ControlRecord& c) { c.TurnsOn = 1; }, 14, 2, 1159, "------[TURN RANDOMIZER]------",
       "Changing Number of turns", "Turns Setting : "},
      {[](ControlRecord& c) { c.ColonistOn = 1; }, 31, 2, 9, "------[COLONIST RANDOMIZER]------",
       "Changing Regen Rate", "Low Colonist : "},
      {[](ControlRecord& c) { c.PortRegenOn = 1; }, 116, 1, 22,
       "------[PORT REGEN RANDOMIZER]-------", "Changing Port Regen Rate", "Port Regen Set To : "},
      {[](ControlRecord& c) { c.PlanetsOn = 1; }, 41, 1, 9,
       "------[PLANET DENSITY RANDOMIZER]-------", "Changing Planet per sector density",
       "Planet Density Setting : "},
      {[](ControlRecord& c) { c.PhotonOn = 5; }, 107, 1, 5,
       "------[PHOTON DURATION RANDOMIZER]-------", "Changing Photon Duration",
       "Photon Duration Setting : "},
      {[](ControlRecord& c) { c.NavHazOn = 1; }, 111, 1, 2,
       "------[NAVHAZ DECAY RANDOMIZER]-------", "Changing Nav Haz Decay", "Nav-Haz Setting : "},
  };
  for (const OneRandomiser& one : cases) {
    SCOPED_TRACE(one.title);
    // File, log and screen are reset for each case, since the fixture's constructor ran only once
    // for the whole loop.
    WriteBytes(kSettingsPath, SettingsFile());
    WriteFile("SYSOP.LOG", "");
    screen.ClearWindow();
    ControlRecord c = Control();
    one.switch_on(c);
    Run(c);

    std::vector<uint8_t> expected = SettingsFile();
    if (one.width == 2) {
      Put16(&expected[one.offset], static_cast<int16_t>(one.expected));
    } else {
      expected[one.offset] = static_cast<uint8_t>(one.expected);
    }
    // Comparing the whole file also proves that the other fields and the tail after the record
    // came through the rewrite.
    EXPECT_EQ(ReadBytes(kSettingsPath), expected);
    EXPECT_EQ(ScreenRows(), (std::vector<std::string>{one.title, one.screen_line}));
    EXPECT_EQ(ReadFile("SYSOP.LOG"), one.log_text + std::to_string(one.expected) + "\r\n");
  }
}

// Only turns keeps the value it has when run alone. Each later randomiser takes the next draw of
// the sequence: colonist gets 231 - 50 = 181 here, not 9.
TEST_F(RandomisersTest, AllSwitchesOnDrawInTableOrder) {
  ControlRecord c = Control();
  c.TurnsOn = c.ColonistOn = c.PortRegenOn = c.PlanetsOn = c.PhotonOn = c.NavHazOn = 1;
  Run(c);

  const std::vector<uint8_t> file = ReadBytes(kSettingsPath);
  EXPECT_EQ(Get16(&file[14]), 1159);
  EXPECT_EQ(Get16(&file[31]), 181);
  EXPECT_EQ(file[116], 12);
  EXPECT_EQ(file[41], 4);
  EXPECT_EQ(file[107], 20);
  EXPECT_EQ(file[111], 6);
  EXPECT_EQ(ReadFile("SYSOP.LOG"),
            "Turns Setting : 1159\r\nLow Colonist : 181\r\nPort Regen Set To : 12\r\n"
            "Planet Density Setting : 4\r\nPhoton Duration Setting : 20\r\n"
            "Nav-Haz Setting : 6\r\n");
  // A title and a screen line for each of the six.
  EXPECT_EQ(ScreenRows().size(), 12u);
}

// The file is still read, staged and committed with all switches off, so this also checks that the
// rewrite keeps the bytes and leaves no staged file behind.
TEST_F(RandomisersTest, AllSwitchesOffChangeNothingAndSayNothing) {
  Run(Control());
  EXPECT_EQ(ReadBytes(kSettingsPath), SettingsFile());
  EXPECT_EQ(ReadFile("SYSOP.LOG"), "");
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.RowText(1), "");
  EXPECT_TRUE(StagedFile::LeftoversOf(RealFileSystem(), kSettingsPath).empty());
}

TEST(DrawSettings, UpperLimitIsNeverDrawnAndEqualLimitsGiveThatValue) {
  ControlRecord c = Control();
  c.TurnsOn = c.PhotonOn = 1;
  c.PhotonLow = c.PhotonHigh = 17;
  RandomGenerator random;
  std::set<int> turns;
  // With 300 possible turns values, 20000 passes all but ensure that both ends, 1000 and 1299,
  // turn up. The generator is shared by the passes; a new one in each would repeat the same draw.
  for (int i = 0; i < 20000; ++i) {
    std::array<uint8_t, kSettingsRecordSize> record{};
    DrawSettings(c, random, record);
    turns.insert(Get16(&record[14]));
    ASSERT_EQ(record[107], 17);
  }
  EXPECT_EQ(*turns.begin(), 1000);
  EXPECT_EQ(*turns.rbegin(), 1299);
}

TEST(DrawSettings, LowerLimitZeroCanGiveZero) {
  ControlRecord c = Control();
  c.PlanetsOn = 1;
  RandomGenerator random;  // its first draw is 0
  std::array<uint8_t, kSettingsRecordSize> record;
  // Filled with a non-zero value so that the 0 found below must have been written.
  record.fill(99);
  DrawSettings(c, random, record);
  EXPECT_EQ(record[41], 0);
}

// Covers both ways to be skipped: turns stops before drawing, while nav haz draws from an empty
// range, gets 300 and fails the fit check.
TEST_F(RandomisersTest, LimitsTheRecordCannotHoldSkipOnlyThatRandomiser) {
  ControlRecord c = Control();
  c.TurnsOn = c.PortRegenOn = c.NavHazOn = 1;
  c.TurnsLow = 500, c.TurnsHigh = 400;    // upper below lower
  c.NavHazLow = 300, c.NavHazHigh = 300;  // 300 does not fit an 8-bit setting
  Run(c);

  std::vector<uint8_t> expected = SettingsFile();
  expected[116] = 22;  // the skipped turns draw nothing, so port regen takes the first draw
  EXPECT_EQ(ReadBytes(kSettingsPath), expected);

  const std::string turns_skip =
      "Turn Randomizer skipped: Turns: Higher Limit 400 is below Turns: Lower Limit 500";
  const std::string navhaz_skip =
      "NavHaz Decay Randomizer skipped: drawn value 300 does not fit the setting "
      "(NavHaz: Lower Limit 300, NavHaz: Upper Limit 300)";
  EXPECT_EQ(ReadFile("SYSOP.LOG"),
            turns_skip + "\r\nPort Regen Set To : 22\r\n" + navhaz_skip + "\r\n");
  const std::vector<std::string> rows = ScreenRows();
  ASSERT_GE(rows.size(), 2u);
  // The title is shown before the limits are checked, so a skipped randomiser still has one.
  EXPECT_EQ(rows[0], "------[TURN RANDOMIZER]------");
  EXPECT_EQ(rows[1], turns_skip.substr(0, 80));  // the screen wraps at its edge
}

TEST_F(RandomisersTest, ShortOrMissingSettingsFileStopsTheRunAndIsLeftAsItWas) {
  ControlRecord c = Control();
  c.TurnsOn = 1;
  // One byte less than the 153 that SettingsFile() puts before its tail.
  const std::vector<uint8_t> short_file(152, 7);
  WriteBytes(kSettingsPath, short_file);
  test::ExpectDosError(kDiskReadError, [&] { Run(c); });  // a short settings file is refused
  EXPECT_EQ(ReadBytes(kSettingsPath), short_file);

  c.SettingsFileName = "NONE.CFG";
  test::ExpectDosError(kFileNotFound, [&] { Run(c); });  // and so is a missing one
  EXPECT_FALSE(test::Exists("game/NONE.CFG"));
  // Both runs had the log open, but the read threw before any report line was written.
  EXPECT_EQ(ReadFile("SYSOP.LOG"), "");
}

}  // namespace
}  // namespace kx
