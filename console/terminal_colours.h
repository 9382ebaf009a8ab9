// The one place where PC colours become terminal colours: the PC orders red and blue the other
// way round from the ANSI colours, and a terminal of 8 colours shows a bright foreground as its
// base colour in bold.
#pragma once

#include <cstdint>

namespace kx {

// ANSI colour number (0-7) of a PC colour 0-7.
constexpr int PcToAnsiColour(int pc_colour) {
  constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[pc_colour & 7];
}

// ANSI colour number (0-15) of a PC foreground colour 0-15: the bright ones are 8-15.
constexpr int PcToAnsiBrightColour(int pc_colour) {
  return PcToAnsiColour(pc_colour) + ((pc_colour & 8) != 0 ? 8 : 0);
}

// How a terminal shows a PC text attribute (background << 4 | foreground; the blink bit is
// not shown).
struct TerminalColours {
  int foreground = 7;  // ANSI 0-15 on a terminal of 16 colours or more, else 0-7
  int background = 0;  // ANSI 0-7
  bool bold = false;   // the bright foreground of a terminal with fewer than 16 colours
  bool operator==(const TerminalColours&) const = default;
};

// REQUIRES: `terminal_colours` >= 8; a terminal with fewer shows no colours at all.
constexpr TerminalColours ToTerminalColours(uint8_t attr, int terminal_colours) {
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  if (terminal_colours >= 16) {
    return {PcToAnsiBrightColour(foreground), PcToAnsiColour(background), false};
  }
  return {PcToAnsiColour(foreground), PcToAnsiColour(background), (foreground & 8) != 0};
}

}  // namespace kx
