#include "edit/key_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "edit/key_source.h"
#include "format/cp437.h"

namespace kx {
namespace {

constexpr uint8_t kEscape = 27;
// Longer sequences are no key of any terminal; the rest of one is skipped to its final byte.
constexpr size_t kLongestSequence = 32;

bool IsFinal(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool IsParameterOrIntermediate(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<int> Extended(int scan_code) { return {0, scan_code}; }

std::vector<int> FunctionKey(int n) {
  if (n >= 1 && n <= 10) return Extended(kScanF1 + n - 1);
  if (n == 11) return Extended(133);
  if (n == 12) return Extended(134);
  return {};
}

// The keys that end in a letter, in both the CSI and the SS3 forms: arrows (rxvt sends the
// modified ones in lower case), Home, End and F1 to F4.
std::vector<int> LetterKey(char final) {
  switch (final) {
    case 'A':
    case 'a':
      return Extended(kScanUp);
    case 'B':
    case 'b':
      return Extended(kScanDown);
    case 'C':
    case 'c':
      return Extended(kScanRight);
    case 'D':
    case 'd':
      return Extended(kScanLeft);
    case 'H':
      return Extended(kScanHome);
    case 'F':
      return Extended(kScanEnd);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return FunctionKey(final - 'P' + 1);
    default:
      return {};
  }
}

// The VT220 form, ESC [ n ~: the editing keys and the function keys by number. Home and End
// are 1 and 4 on the VT220, PuTTY and the Linux console, 7 and 8 on rxvt.
std::vector<int> NumberedKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return Extended(kScanHome);
    case 2:
      return Extended(kScanInsert);
    case 3:
      return Extended(kScanDelete);
    case 4:
    case 8:
      return Extended(kScanEnd);
    case 5:
      return Extended(kScanPageUp);
    case 6:
      return Extended(kScanPageDown);
    default:
      break;
  }
  if (n >= 11 && n <= 15) return FunctionKey(n - 10);
  if (n >= 17 && n <= 21) return FunctionKey(n - 11);
  if (n == 23 || n == 24) return FunctionKey(n - 12);
  return {};
}

std::vector<int> CsiKey(std::string_view parameters, char final) {
  if (parameters.find_first_of("<=>?") != std::string_view::npos) return {};  // not a key
  if (final == 'Z') return Extended(15);                                      // Shift-Tab
  // rxvt ends the modified editing keys in $, ^ or @ where the others end in ~.
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    int n = 0;
    size_t i = 0;
    for (; i < parameters.size() && IsDigit(parameters[i]) && n < 1000; ++i) {
      n = n * 10 + (parameters[i] - '0');
    }
    return i == 0 ? std::vector<int>{} : NumberedKey(n);
  }
  return LetterKey(final);
}

// SS3, ESC O x: the cursor keys and F1 to F4 in application cursor mode, and the numeric
// keypad in application keypad mode. A keypad key there stands for what its key cap says with
// NumLock off (urxvt and mlterm send these for KP_Up, KP_End and the like): a digit key is its
// cursor or editing key, so it never types into a field. The centre key (5) means nothing and
// is dropped; the operators and Enter keep their characters.
std::vector<int> Ss3Key(char final) {
  switch (final) {
    case 'p':
      return Extended(kScanInsert);  // 0
    case 'q':
      return Extended(kScanEnd);  // 1
    case 'r':
      return Extended(kScanDown);  // 2
    case 's':
      return Extended(kScanPageDown);  // 3
    case 't':
      return Extended(kScanLeft);  // 4
    case 'u':
      return {};  // 5, the centre key
    case 'v':
      return Extended(kScanRight);  // 6
    case 'w':
      return Extended(kScanHome);  // 7
    case 'x':
      return Extended(kScanUp);  // 8
    case 'y':
      return Extended(kScanPageUp);  // 9
    case 'n':
      return Extended(kScanDelete);  // .
    case 'j':
      return {'*'};
    case 'k':
      return {'+'};
    case 'l':
      return {','};
    case 'm':
      return {'-'};
    case 'o':
      return {'/'};
    case 'M':
      return {kKeyEnter};
    case 'X':
      return {'='};
    default:
      return LetterKey(final);
  }
}

std::vector<int> BuiltInKey(std::string_view sequence) {
  const char final = sequence.back();
  if (sequence.size() == 4 && sequence.substr(0, 3) == "\x1b[[") {
    // The Linux console's F1 to F5.
    return final >= 'A' && final <= 'E' ? FunctionKey(final - 'A' + 1) : std::vector<int>{};
  }
  if (sequence.substr(0, 2) == "\x1b[") {
    return CsiKey(sequence.substr(2, sequence.size() - 3), final);
  }
  if (sequence.substr(0, 2) == "\x1bO") return Ss3Key(final);
  return {};
}

}  // namespace

int EscapeDelayMilliseconds(const char* escdelay) {
  if (escdelay == nullptr || *escdelay == '\0') return kDefaultEscapeDelayMilliseconds;
  char* end = nullptr;
  const long value = std::strtol(escdelay, &end, 10);
  if (*end != '\0' || value < 0 || value > 60000) return kDefaultEscapeDelayMilliseconds;
  return static_cast<int>(value);
}

KeyDecoder::KeyDecoder(std::vector<Sequence> listed) : listed_(std::move(listed)) {}

void KeyDecoder::Feed(uint8_t byte, std::vector<std::vector<int>>& keys) {
  switch (state_) {
    case State::kIdle:
      if (byte == kEscape) {
        state_ = State::kEscape;
        sequence_.assign(1, static_cast<char>(kEscape));
        multibyte_ = {};  // a character cut short is dropped
      } else {
        FeedCharacter(byte, keys);
      }
      return;
    case State::kEscape:
      if (byte == kEscape) {
        keys.push_back({kKeyEsc});  // Esc twice: the first one stood alone
        return;
      }
      sequence_ += static_cast<char>(byte);
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte == 'O') {
        state_ = State::kSs3;
      } else {
        Complete(keys);  // Alt and a key: a sequence of two bytes
      }
      return;
    case State::kCsi:
      if (sequence_.size() == 2 && byte == '[') {
        sequence_ += '[';
        state_ = State::kCsiBracket;
        return;
      }
      if (byte == '$' && sequence_.size() > 2 && IsDigit(sequence_.back())) {
        sequence_ += '$';
        Complete(keys);
        return;
      }
      break;
    case State::kCsiBracket:
      if (IsFinal(byte)) {
        sequence_ += static_cast<char>(byte);
        Complete(keys);
      } else {
        Drop();
        Feed(byte, keys);
      }
      return;
    case State::kSs3:
      break;
    case State::kSkip:
      if (IsFinal(byte)) {
        Drop();
      } else if (!IsParameterOrIntermediate(byte)) {
        Drop();
        Feed(byte, keys);
      }
      return;
  }
  // The body of a CSI or SS3 sequence: parameters, then one final byte. Any other byte cuts the
  // sequence short; it is dropped and the byte counts on its own.
  if (IsFinal(byte)) {
    sequence_ += static_cast<char>(byte);
    Complete(keys);
  } else if (IsParameterOrIntermediate(byte)) {
    sequence_ += static_cast<char>(byte);
    if (sequence_.size() > kLongestSequence) state_ = State::kSkip;
  } else {
    Drop();
    Feed(byte, keys);
  }
}

void KeyDecoder::Expire(std::vector<std::vector<int>>& keys) {
  if (state_ == State::kEscape) keys.push_back({kKeyEsc});
  Drop();
}

void KeyDecoder::Complete(std::vector<std::vector<int>>& keys) {
  // The built-in forms come first: where a terminal's description lists a sequence for another
  // key than the one the emulator sends it for, the common meaning wins.
  std::vector<int> codes = BuiltInKey(sequence_);
  if (codes.empty()) {
    const auto listed = std::find_if(listed_.begin(), listed_.end(),
                                     [this](const Sequence& s) { return s.bytes == sequence_; });
    if (listed != listed_.end()) codes = listed->codes;
  }
  if (!codes.empty()) keys.push_back(std::move(codes));
  Drop();
}

void KeyDecoder::Drop() {
  state_ = State::kIdle;
  sequence_.clear();
}

void KeyDecoder::FeedCharacter(uint8_t byte, std::vector<std::vector<int>>& keys) {
  const bool starts_character = std::mbsinit(&multibyte_) != 0;
  if (starts_character) {
    if (byte == '\r' || byte == '\n') {
      keys.push_back({kKeyEnter});
      return;
    }
    if (byte == 127 || byte == 8) {
      keys.push_back({kKeyBackspace});
      return;
    }
    if (byte == 0) return;  // would read as the start of an extended key
    if (byte < 32) {
      keys.push_back({byte});
      return;
    }
  }
  const char c = static_cast<char>(byte);
  wchar_t wide = 0;
  const size_t n = std::mbrtowc(&wide, &c, 1, &multibyte_);
  if (n == static_cast<size_t>(-2)) return;  // more bytes of this character to come
  if (n == static_cast<size_t>(-1)) {
    // Not a character of this locale: dropped. A plain byte that cut a character short
    // counts on its own.
    multibyte_ = {};
    if (!starts_character && byte < 0x80) FeedCharacter(byte, keys);
    return;
  }
  if (const auto cp437 = UnicodeToCp437(static_cast<char32_t>(wide))) keys.push_back({*cp437});
}

}  // namespace kx
