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

void AppendUtf8(std::string& out, char32_t code_point);

// Every byte of `text` as the UTF-8 form of its glyph.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace kx
