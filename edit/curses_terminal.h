// The editor's terminal: shows the text screen model through ncurses and reads the keys as PC
// key codes, decoding the terminal's bytes itself so that the keys of every common terminal
// work whatever its description lists. While one exists the terminal is in full-screen mode,
// its keypad and cursor keys left in the modes they were in (and in them afterwards too) and
// XON/XOFF flow control off; it is restored when it goes,
// also when an exception passes, and before the program stops or is suspended by a signal. Glyphs
// the locale cannot show are drawn from the terminal's line-drawing set or as ASCII look-alikes; on
// a terminal of 8 colours the bright ones are the base colour in bold. While the terminal is
// smaller than the screen, it says so in place of the screen, and keys typed then are dropped.
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/caught_signals.h"
#include "console/cell_diff.h"
#include "console/screen.h"
#include "edit/key_decoder.h"
#include "edit/key_source.h"

namespace kx {

// Thrown out of ReadKey() when SIGINT, SIGQUIT, SIGTERM or SIGHUP arrived, or the terminal went
// away (as SIGHUP): the program is to end without saving.
class Interrupted : public std::runtime_error {
 public:
  explicit Interrupted(int signal_number)
      : std::runtime_error("interrupted"), signal_number_(signal_number) {}
  int signal_number() const { return signal_number_; }

 private:
  int signal_number_;
};

// The stop signal (SIGINT, SIGQUIT, SIGTERM, SIGHUP) that came while the last CursesTerminal
// was up, also one that no ReadKey() saw (during a save); 0 when none came.
int NotedStopSignal();

struct TerminalSize {
  int width;   // columns
  int height;  // rows
};

// Why the terminal on standard output cannot show the editor's screen (TERM unset or unknown,
// a terminal that cannot place the cursor, such as TERM=dumb), as a sentence that says what
// to do; empty when it can.
std::string CursesTerminalRefusal();

// The size a CursesTerminal would start with: the terminal driver's, or where the driver knows
// none, the environment's LINES and COLUMNS or the terminal's description's. Empty when none
// of them says.
std::optional<TerminalSize> CursesTerminalSize();

class CursesTerminal final : public KeySource {
 public:
  // Takes over the terminal on standard input and output.
  // Throws std::runtime_error when the terminal cannot be used.
  explicit CursesTerminal(const TextScreen& screen);
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  // Shows the model, then waits for a key. Throws Interrupted (see above).
  int ReadKey() override;
  // True between the two codes of an extended key. Keys typed ahead are not counted, so a
  // fast typist or a pasted text loses no character.
  bool KeyPressed() override { return !pending_.empty(); }

 private:
  void Present();
  void PresentTooSmall();
  void Redraw();
  void HandleSignals();
  void WaitForKeys();
  bool TooSmall() const;
  int Attributes(uint8_t attr, short& pair);
  void Draw(int row, int column, const Cell& cell);

  const TextScreen& screen_;
  KeyDecoder decoder_;
  int escape_delay_;
  CaughtSignals caught_;
  std::vector<std::vector<int>> keys_;  // decoded keys not yet read
  std::deque<int> pending_;             // the rest of the key being read
  CellDiff shown_;
  std::array<bool, 256> locale_shows_{};  // whether the locale can show the byte's glyph
  std::array<short, 16 * 8> pairs_{};     // colour pair of each colour, 0 while unused
  short next_pair_ = 1;
  int colour_mode_ = 0;  // 0 none, 8 or 16 colours
  int bells_ = 0;
  bool too_small_shown_ = false;
};

}  // namespace kx
