// Turns the bytes a terminal sends for its keys into PC key codes. Characters in the locale's
// multibyte encoding become code page 437 bytes; the escape sequences that the common terminals
// send for their cursor, editing and function keys (xterm, VT220 and PuTTY, the Linux console,
// rxvt, and the SS3 forms of the application modes, the keypad's by the meaning of its keys
// with NumLock off) become 0 and the key's scan code. An
// escape sequence is never taken for Esc: a sequence the decoder does not know is dropped
// whole, and Esc counts only when nothing follows it within the escape delay.
#pragma once

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace kx {

// The escape delay when ESCDELAY does not give one: long enough that a key whose bytes a
// remote link delivers apart is still one key, short enough that Esc feels immediate.
constexpr int kDefaultEscapeDelayMilliseconds = 150;

// The escape delay in milliseconds from the value of ESCDELAY (null when it is not set): a
// whole number from 0 to 60000, else the default.
int EscapeDelayMilliseconds(const char* escdelay);

class KeyDecoder {
 public:
  // A key sequence the terminal's description lists, with the PC codes it stands for.
  struct Sequence {
    std::string bytes;
    std::vector<int> codes;
  };

  // `listed` sequences (the terminal's description's) count where no built-in form matches.
  explicit KeyDecoder(std::vector<Sequence> listed = {});

  // Takes one byte. Each key that it completes is appended to `keys` as its PC codes: one code
  // for a character, 0 and the scan code for an extended key.
  void Feed(uint8_t byte, std::vector<std::vector<int>>& keys);
  // Nothing came within the escape delay: a lone Esc becomes the key 27, and a sequence cut
  // short is dropped.
  void Expire(std::vector<std::vector<int>>& keys);
  // Whether bytes are held that only the escape delay can settle.
  bool Waiting() const { return state_ != State::kIdle; }

 private:
  enum class State { kIdle, kEscape, kCsi, kCsiBracket, kSs3, kSkip };

  void FeedCharacter(uint8_t byte, std::vector<std::vector<int>>& keys);
  void Complete(std::vector<std::vector<int>>& keys);
  void Drop();

  std::vector<Sequence> listed_;
  State state_ = State::kIdle;
  std::string sequence_;
  std::mbstate_t multibyte_{};
};

}  // namespace kx
