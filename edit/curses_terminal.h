// The editor's terminal: shows the text screen model through ncurses and reads the keys as PC
// key codes. While one exists the terminal is in full-screen mode; it is restored when it goes,
// also when an exception passes, and before the program stops or is suspended by a signal.
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <stdexcept>

#include "common/screen.h"
#include "edit/key_source.h"

namespace kx {

// Thrown out of ReadKey() when SIGINT, SIGTERM or SIGHUP arrived: the program is to end
// without saving.
class Interrupted : public std::runtime_error {
 public:
  explicit Interrupted(int signal_number)
      : std::runtime_error("interrupted"), signal_number_(signal_number) {}
  int signal_number() const { return signal_number_; }

 private:
  int signal_number_;
};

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

  int rows() const;
  int columns() const;

 private:
  void Present();
  void Redraw();
  void HandleSignals();
  int Attributes(uint8_t attr, short& pair) const;

  const TextScreen& screen_;
  std::deque<int> pending_;
  std::array<std::optional<Cell>, TextScreen::kColumns * TextScreen::kRows> shown_{};
  int colour_mode_ = 0;  // 0 none, 8 or 16 colours
  int bells_ = 0;
};

}  // namespace kx
