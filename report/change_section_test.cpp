/*
 * Checks where a long list of changes is cut, with 103 entries and then with exactly 100.
 */
#include "report/change_section.h"

#include <gtest/gtest.h>

#include <optional>

namespace kx {
namespace {

TEST(RenderChangesText, ListsAHundredChangesAndSumsUpTheRest) {
  ChangeSection section = {"SECTTEMP.D8A", true, "", 0, {}};
  // Word 1 is the warp map's slot 1, so the line shows the single warp 2.
  const WarpWords words = {0, 2, 0, 0, 0, 0, 0};
  for (int s = 1; s <= 103; ++s) section.changes.push_back({s, std::nullopt, words});
  const std::string text = RenderChangesText(section, "Changes", "meaning");
  EXPECT_NE(text.find("  sector 100: new record, 2\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("sector 101:"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  ... and 3 more\n"), std::string::npos) << text;
  // At the limit itself nothing is left over, so no closing line may appear.
  section.changes.resize(100);
  EXPECT_EQ(RenderChangesText(section, "Changes", "meaning").find("more"), std::string::npos);
}

}  // namespace
}  // namespace kx
