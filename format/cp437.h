// Code page 437, the character set of every text the programs read, write and show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// The Unicode glyph of every byte, bytes 0-31 and 127 included (as the PC screen shows them),
// so that no byte ever reaches a terminal as a control code.
char32_t Cp437ToUnicode(uint8_t byte);

// The byte for a Unicode character, or nothing when code page 437 has no such character.
// Printable ASCII maps to itself; control characters have no byte.
std::optional<uint8_t> UnicodeToCp437(char32_t code_point);

// How a byte's glyph is shown on a terminal whose character set lacks it. `line_drawing` is
// the character that selects the glyph from the terminal's line-drawing set (the VT100
// alternate character set: 'q' a horizontal line, 'x' a vertical one, 'l' 'k' 'm' 'j' the
// corners, 't' 'u' 'v' 'w' 'n' the joints, 'a' a shade, '0' a block), or 0 for a glyph that is
// neither a frame nor a block. `ascii` is a printable ASCII look-alike, for every other glyph
// and for terminals without that set; a double line looks like its single one there. Printable
// ASCII stands for itself, and no glyph becomes a blank unless it is one.
struct Cp437Fallback {
  char line_drawing;
  char ascii;
};
Cp437Fallback Cp437FallbackGlyph(uint8_t byte);

void AppendUtf8(std::string& out, char32_t code_point);

// Every byte of `text` as the UTF-8 form of its glyph.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace kx
