/*
 * Checks the code page 437 tables in both directions and the substitutes for terminals that lack a
 * glyph. Whole-range loops hold the general rules, and a table of single cases fixes the exact
 * characters for frames, shades and blocks.
 */
#include "format/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

TEST(Cp437Test, EveryGlyphMapsBackToItsByte) {
  for (int byte = 1; byte < 256; ++byte) {
    // A byte without a way back gives an empty optional, which equals no number and fails. Passing
    // for 1 to 255 also proves that no two of these bytes share a glyph.
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(byte))), byte) << byte;
  }
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);  // the euro sign is not in the set
  EXPECT_EQ(UnicodeToCp437(U'\n'), std::nullopt);
}

TEST(Cp437Test, FallbackGlyphsArePrintableAndBlankOnlyForBlanks) {
  for (int byte = 0; byte < 256; ++byte) {
    const Cp437Fallback glyph = Cp437FallbackGlyph(static_cast<uint8_t>(byte));
    const bool blank = byte == 0 || byte == 32 || byte == 255;
    // Bytes other than the three blanks must start at '!', so a visible glyph cannot vanish into a
    // space.
    EXPECT_GE(glyph.ascii, blank ? ' ' : '!') << byte;
    EXPECT_LE(glyph.ascii, '~') << byte;
    if (blank) {
      EXPECT_EQ(glyph.ascii, ' ') << byte;
    }
  }
  EXPECT_EQ(Cp437FallbackGlyph('A').ascii, 'A');
  EXPECT_EQ(Cp437FallbackGlyph('A').line_drawing, 0);
  EXPECT_EQ(Cp437FallbackGlyph(130).ascii, 'e');  // é
}

TEST(Cp437Test, FramesShadesAndBlocksUseTheLineDrawingSet) {
  struct Case {
    uint8_t byte;
    char line_drawing;
    char ascii;
  };
  const Case cases[] = {
      {0xC4, 'q', '-'}, {0xCD, 'q', '='}, {0xB3, 'x', '|'}, {0xBA, 'x', '|'}, {0xDA, 'l', '+'},
      {0xC9, 'l', '+'}, {0xBF, 'k', '+'}, {0xBB, 'k', '+'}, {0xC0, 'm', '+'}, {0xC8, 'm', '+'},
      {0xD9, 'j', '+'}, {0xBC, 'j', '+'}, {0xC3, 't', '+'}, {0xCC, 't', '+'}, {0xB4, 'u', '+'},
      {0xB9, 'u', '+'}, {0xC1, 'v', '+'}, {0xCA, 'v', '+'}, {0xC2, 'w', '+'}, {0xD1, 'w', '+'},
      {0xC5, 'n', '+'}, {0xCE, 'n', '+'}, {0xB0, 'a', '.'}, {0xB1, 'a', ':'}, {0xB2, 'a', '#'},
      {0xDB, '0', '#'}, {0xDC, '0', '#'}, {0xDF, '0', '#'},
  };
  for (const Case& c : cases) {
    const Cp437Fallback glyph = Cp437FallbackGlyph(c.byte);
    // The cast prints a failing byte as a number, not as a raw character.
    EXPECT_EQ(glyph.line_drawing, c.line_drawing) << int{c.byte};
    EXPECT_EQ(glyph.ascii, c.ascii) << int{c.byte};
  }
  for (int byte = 0; byte < 256; ++byte) {
    // Skips the 48 bytes from 0xB0 to 0xDF; the other 208 must offer no line-drawing character.
    if (byte >= 0xB0 && byte <= 0xDF) continue;
    EXPECT_EQ(Cp437FallbackGlyph(static_cast<uint8_t>(byte)).line_drawing, 0) << byte;
  }
}

}  // namespace
}  // namespace kx
