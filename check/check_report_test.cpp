#include "check/check_report.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

// A name with a quote, a backslash, a line feed, an escape, a bell, DEL and a code page 437 é.
const std::string kHostile = "A\"B\\C\n\x1b[2J\x07\x7f\x82";

bool HasControlByte(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7F) return true;
  }
  return false;
}

TEST(JsonString, EscapesQuotesAndBackslashesAndShowsEveryByteAsItsGlyph) {
  EXPECT_EQ(JsonString(kHostile), "\"A\\\"B\\\\C\u25D9\u2190[2J\u2022\u2302\u00E9\"");
  EXPECT_EQ(JsonString(""), "\"\"");
}

TEST(FormatRanges, JoinsRunsOfSectors) {
  EXPECT_EQ(FormatRanges({}), "");
  EXPECT_EQ(FormatRanges({4}), "4");
  EXPECT_EQ(FormatRanges({1, 2, 3, 5, 7, 8}), "1-3, 5, 7-8");
}

TEST(DescribeSettings, ReadsTheSixFieldsAtTheirOffsetsWithTheirSwitchesAndLimits) {
  SettingsRecord record{};
  record[14] = 0x18;  // 65304 as 16 bits: -232
  record[15] = 0xFF;
  record[31] = 0x2C;  // 300
  record[32] = 0x01;
  record[116] = 200;  // one unsigned byte
  record[41] = 7;
  record[107] = 8;
  record[111] = 9;
  ControlRecord control;
  control.TurnsOn = 2;  // any byte but 0 is on
  control.TurnsLow = 1000;
  control.TurnsHigh = 1300;
  control.NavHazLow = 5;
  control.NavHazHigh = 3;
  const std::vector<SettingView> settings = DescribeSettings(record, control);
  ASSERT_EQ(settings.size(), 6u);
  const int values[] = {-232, 300, 200, 7, 8, 9};
  const int offsets[] = {14, 31, 116, 41, 107, 111};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(settings[i].value, values[i]) << settings[i].name;
    EXPECT_EQ(settings[i].offset, offsets[i]) << settings[i].name;
  }
  EXPECT_TRUE(settings[0].switched_on);
  EXPECT_FALSE(settings[1].switched_on);
  EXPECT_EQ(settings[0].low, 1000);
  EXPECT_EQ(settings[0].high, 1300);
  EXPECT_EQ(settings[5].high, 3);
}

CheckReport SmallReport() {
  CheckReport report;
  report.records = {{0, 2, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}};
  report.warps = AnalyseWarps(std::vector<WarpList>{{2, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}}, 2);
  return report;
}

TEST(Findings, DecideTheExitCode) {
  CheckReport report = SmallReport();
  EXPECT_TRUE(Findings(report).empty());
  EXPECT_EQ(ExitCodeOf(report), 0);

  report.trailing_bytes = 5;
  EXPECT_EQ(Findings(report), std::vector<std::string>{"a partial record at the end"});
  EXPECT_EQ(ExitCodeOf(report), 2);

  report = SmallReport();
  report.warps = AnalyseWarps(std::vector<WarpList>{{3, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}}, 2);
  EXPECT_EQ(Findings(report), (std::vector<std::string>{"1 warp out of range",
                                                        "1 sector not reachable from sector 1"}));
  EXPECT_EQ(ExitCodeOf(report), 2);

  report.settings.error = "Runtime error 2: open ZIZAR.CFG";
  EXPECT_EQ(ExitCodeOf(report), 1);

  report = SmallReport();
  report.warps = AnalyseWarps(std::vector<WarpList>{{2, 0, 0, 0, 0, 0}}, 2);
  EXPECT_EQ(Findings(report), std::vector<std::string>{"1 sector without its record"});
}

TEST(RenderReport, NeverPrintsAControlByteFromAFile) {
  CheckReport report = SmallReport();
  report.control_name = kHostile;
  report.sector_file_name = kHostile;
  report.black_hole.file_name = kHostile;
  report.settings.file_name = kHostile;
  report.settings.error = kHostile;
  report.before_holes = {kHostile, false, "not present", 0, {}};
  report.before_permawarps = {kHostile, true, "", 2, {{1, std::nullopt, report.records[0]}}};
  const std::string text = RenderText(report);
  const std::string json = RenderJson(report);
  EXPECT_FALSE(HasControlByte(text)) << text;
  EXPECT_FALSE(HasControlByte(json)) << json;
  EXPECT_EQ(json.find('\n'), json.size() - 1);
  EXPECT_NE(json.find("\"control_file\":" + JsonString(kHostile)), std::string::npos);
  EXPECT_NE(text.find("A\"B\\C\u25D9"), std::string::npos);
}

// Two earlier copies that differ alike from the sector file showed the same table twice.
TEST(RenderReport, ListsTheSameChangesOnlyOnce) {
  CheckReport report = SmallReport();
  const ChangeSection changed = {
      "SECTTEMP.D8A", true, "", 2, {{1, std::nullopt, report.records[0]}}};
  report.before_holes = changed;
  report.before_permawarps = changed;
  report.before_permawarps.file_name = "HVSTWSEC.D8A";
  std::string text = RenderText(report);
  EXPECT_EQ(text.find("Sector   before:"), text.rfind("Sector   before:")) << text;
  EXPECT_NE(text.find("(the same sectors and warps as listed above)"), std::string::npos);

  report.before_permawarps.changes[0].sector = 2;
  text = RenderText(report);
  EXPECT_NE(text.find("Sector   before:"), text.rfind("Sector   before:")) << text;
}

}  // namespace
}  // namespace kx
