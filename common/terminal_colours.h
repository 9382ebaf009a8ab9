// The one place where PC colours become terminal colours: the PC orders red and blue the other
// way round from the ANSI colours.
#pragma once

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

}  // namespace kx
