#include "console/terminal_colours.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(TerminalColoursTest, EachTerminalShowsThePcColoursByItsOwnRule) {
  struct Case {
    uint8_t attr;
    int terminal_colours;
    TerminalColours expected;
  };
  const Case cases[] = {
      // PC blue is ANSI 4 and PC red ANSI 1; green, cyan's partner, stays in place.
      {0x07, 16, {7, 0, false}},    // light grey on black
      {0x1F, 16, {15, 4, false}},   // white on blue: bright 7
      {0x4E, 16, {11, 1, false}},   // yellow on red: bright 3
      {0x0B, 256, {14, 0, false}},  // light cyan: bright 6
      {0x02, 16, {2, 0, false}},    // green
      {0x08, 16, {8, 0, false}},    // dark grey: bright black
      {0x1F, 8, {7, 4, true}},      // 8 colours: white is light grey in bold
      {0x4E, 8, {3, 1, true}},     {0x08, 8, {0, 0, true}},
      {0x31, 8, {4, 6, false}},   // blue on cyan: no bright colour, no bold
      {0xF1, 16, {4, 7, false}},  // the blink bit does not reach the background
      {0xF9, 8, {4, 7, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToTerminalColours(c.attr, c.terminal_colours), c.expected)
        << "attribute " << int{c.attr} << " on " << c.terminal_colours << " colours";
  }
}

}  // namespace
}  // namespace kx
