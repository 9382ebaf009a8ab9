/*
 * Fills raw record bytes and control fields by hand, then checks that each row picks up its own
 * value, offset, switch and limits.
 */
#include "report/settings_view.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(DescribeSettings, ReadsTheSixFieldsAtTheirOffsetsWithTheirSwitchesAndLimits) {
  SettingsRecord record{};
  // Low byte first: 0x18 + 0xFF * 256 = 65304, and 65304 - 65536 = -232.
  record[14] = 0x18;  // 65304 as 16 bits: -232
  record[15] = 0xFF;
  record[31] = 0x2C;  // 300
  record[32] = 0x01;
  // Above 127 on purpose: read as a signed byte it would come out as -56.
  record[116] = 200;  // one unsigned byte
  record[41] = 7;
  record[107] = 8;
  record[111] = 9;
  ControlRecord control;
  control.TurnsOn = 2;  // any byte but 0 is on
  control.TurnsLow = 1000;
  control.TurnsHigh = 1300;
  control.NavHazLow = 5;
  // Below the low limit of 5, to show that the pair is not put in order.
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

}  // namespace
}  // namespace kx
