#include "edit/key_decoder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace kx {
namespace {

using Keys = std::vector<std::vector<int>>;

// Feeds the bytes as they would arrive in one read; the escape delay passes at the end.
Keys Decode(KeyDecoder& decoder, const std::string& bytes) {
  Keys keys;
  for (const char c : bytes) decoder.Feed(static_cast<uint8_t>(c), keys);
  decoder.Expire(keys);
  return keys;
}

Keys Decode(const std::string& bytes) {
  KeyDecoder decoder;
  return Decode(decoder, bytes);
}

struct SequenceCase {
  const char* terminal;
  std::string bytes;
  std::vector<int> codes;
};

TEST(KeyDecoderTest, TheKeysOfEveryCommonTerminalBecomePcCodes) {
  const SequenceCase cases[] = {
      // Arrows: normal and application cursor mode, modified (xterm), modified (rxvt).
      {"any", "\x1b[A", {0, 72}},
      {"any", "\x1b[B", {0, 80}},
      {"any", "\x1b[C", {0, 77}},
      {"any", "\x1b[D", {0, 75}},
      {"application", "\x1bOA", {0, 72}},
      {"application", "\x1bOD", {0, 75}},
      {"xterm Ctrl", "\x1b[1;5A", {0, 72}},
      {"rxvt Shift", "\x1b[b", {0, 80}},
      {"rxvt Ctrl", "\x1bOc", {0, 77}},
      // Home and End.
      {"xterm", "\x1b[H", {0, 71}},
      {"xterm", "\x1b[F", {0, 79}},
      {"xterm application", "\x1bOH", {0, 71}},
      {"xterm application", "\x1bOF", {0, 79}},
      {"VT220, PuTTY, Linux", "\x1b[1~", {0, 71}},
      {"VT220, PuTTY, Linux", "\x1b[4~", {0, 79}},
      {"rxvt", "\x1b[7~", {0, 71}},
      {"rxvt", "\x1b[8~", {0, 79}},
      {"rxvt Shift", "\x1b[7$", {0, 71}},
      {"rxvt Ctrl", "\x1b[8^", {0, 79}},
      // Insert, Delete, Page Up, Page Down.
      {"VT220", "\x1b[2~", {0, 82}},
      {"VT220", "\x1b[3~", {0, 83}},
      {"VT220", "\x1b[5~", {0, 73}},
      {"VT220", "\x1b[6~", {0, 81}},
      {"xterm Ctrl", "\x1b[5;5~", {0, 73}},
      {"rxvt Shift", "\x1b[2$", {0, 82}},
      // F1 to F12.
      {"xterm", "\x1bOP", {0, 59}},
      {"xterm", "\x1bOS", {0, 62}},
      {"xterm Shift", "\x1b[1;2P", {0, 59}},
      {"Linux", "\x1b[[A", {0, 59}},
      {"Linux", "\x1b[[E", {0, 63}},
      {"VT220, PuTTY, rxvt", "\x1b[11~", {0, 59}},
      {"VT220, PuTTY, rxvt", "\x1b[14~", {0, 62}},
      {"VT220", "\x1b[15~", {0, 63}},
      {"VT220", "\x1b[17~", {0, 64}},
      {"VT220", "\x1b[21~", {0, 68}},
      {"VT220", "\x1b[23~", {0, 133}},
      {"VT220", "\x1b[24~", {0, 134}},
      {"any", "\x1b[Z", {0, 15}},
      // The numeric keypad in application keypad mode, as urxvt and mlterm send it with NumLock
      // off: each key is its cursor or editing key, never a digit typed into a field.
      {"urxvt, mlterm KP_Insert", "\x1bOp", {0, 82}},
      {"urxvt, mlterm KP_End", "\x1bOq", {0, 79}},
      {"urxvt, mlterm KP_Down", "\x1bOr", {0, 80}},
      {"urxvt, mlterm KP_Next", "\x1bOs", {0, 81}},
      {"urxvt, mlterm KP_Left", "\x1bOt", {0, 75}},
      {"urxvt, mlterm KP_Right", "\x1bOv", {0, 77}},
      {"urxvt, mlterm KP_Home", "\x1bOw", {0, 71}},
      {"urxvt, mlterm KP_Up", "\x1bOx", {0, 72}},
      {"urxvt, mlterm KP_Prior", "\x1bOy", {0, 73}},
      {"urxvt, mlterm KP_Delete", "\x1bOn", {0, 83}},
      // The operators and Enter keep their characters.
      {"keypad", "\x1bOM", {13}},
      {"keypad", "\x1bOk", {'+'}},
      {"keypad", "\x1bOm", {'-'}},
      {"keypad", "\x1bOj", {'*'}},
      {"keypad", "\x1bOo", {'/'}},
  };
  for (const SequenceCase& c : cases) {
    EXPECT_EQ(Decode(c.bytes), Keys{c.codes}) << c.terminal << ": " << c.bytes.substr(1);
  }
}

TEST(KeyDecoderTest, OtherCompleteSequencesAreDroppedWhole) {
  const char* const sequences[] = {
      "\x1b[G",      // the Linux console's keypad 5
      "\x1b[E",      // xterm's keypad 5
      "\x1b[25~",    // F13
      "\x1b[99~",    // no key
      "\x1b[?1;2c",  // a terminal's answer
      "\x1b[[Z",     // not a Linux console key
      "\x1bOE",      // keypad 5 in application mode
      "\x1bOu",      // keypad 5 in application keypad mode (urxvt, mlterm)
      "\x1bx",       // Alt-x
      "\x1b[200~",   // start of a bracketed paste
      "\x1b[I",      // focus in
  };
  for (const char* s : sequences) {
    EXPECT_EQ(Decode(std::string(s) + "a"), Keys{{'a'}}) << std::string(s).substr(1);
  }
  // A sequence far longer than any key is skipped to its final byte.
  EXPECT_EQ(Decode("\x1b[" + std::string(100, '1') + "~b"), Keys{{'b'}});
}

TEST(KeyDecoderTest, EscCountsOnlyWhenNothingFollowsWithinTheDelay) {
  KeyDecoder decoder;
  Keys keys;
  decoder.Feed(27, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.Waiting());
  decoder.Expire(keys);
  EXPECT_EQ(keys, Keys{{27}});
  EXPECT_FALSE(decoder.Waiting());

  // The bytes of one key that arrive apart, within the delay, are still the key.
  keys.clear();
  decoder.Feed(27, keys);
  decoder.Feed('[', keys);
  EXPECT_TRUE(keys.empty());
  decoder.Feed('A', keys);
  EXPECT_EQ(keys, (Keys{{0, 72}}));

  // Esc twice: the first one stands alone, the second waits for the delay.
  EXPECT_EQ(Decode("\x1b\x1b"), (Keys{{27}, {27}}));
  // Esc then the Up arrow.
  EXPECT_EQ(Decode("\x1b\x1b[A"), (Keys{{27}, {0, 72}}));
}

TEST(KeyDecoderTest, ASequenceCutShortIsDroppedAndWhatCutItCounts) {
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "\x1b[1"), Keys{});
  EXPECT_EQ(Decode(decoder, "x"), Keys{{'x'}});
  EXPECT_EQ(Decode("\x1b[1\r"), Keys{{13}});
  EXPECT_EQ(Decode("\x1bO\x1b[B"), (Keys{{0, 80}}));
}

// mlterm's description lists ESC O q, which mlterm sends for KP_End, as the keypad's upper-left
// key (Home): KP_End jumped to field 1. The common meaning wins over a listing.
TEST(KeyDecoderTest, ListedSequencesCountOnlyWhereNoBuiltInFormMatches) {
  KeyDecoder decoder({{"\x1bOq", {0, 71}}, {"\x1b[1~", {0, 83}}, {"\x1bq", {0, 59}}});
  EXPECT_EQ(Decode(decoder, "\x1bOq\x1b[1~\x1bq\x1b[4~"),
            (Keys{{0, 79}, {0, 71}, {0, 59}, {0, 79}}));
}

TEST(KeyDecoderTest, ControlBytesAndCharacters) {
  EXPECT_EQ(Decode("\r\n\x7f\b\t"), (Keys{{13}, {13}, {8}, {8}, {9}}));
  EXPECT_EQ(Decode(std::string("a\0b", 3)), (Keys{{'a'}, {'b'}}));
}

TEST(KeyDecoderTest, MultibyteCharactersOfTheLocaleBecomeCodePage437) {
  const std::string old = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  EXPECT_EQ(Decode("\xc3\xa9\xe2\x96\x91"), (Keys{{130}, {176}}));  // é, ░
  EXPECT_EQ(Decode("\xe2\x82\xac"), Keys{});                        // €: not in code page 437
  EXPECT_EQ(Decode("\xc3z"), Keys{{'z'}});                          // a character cut short
  EXPECT_EQ(Decode("\xc3\x1b[A"), (Keys{{0, 72}}));
  std::setlocale(LC_CTYPE, old.c_str());
}

TEST(KeyDecoderTest, EscapeDelayComesFromEscdelay) {
  EXPECT_EQ(EscapeDelayMilliseconds(nullptr), kDefaultEscapeDelayMilliseconds);
  EXPECT_EQ(EscapeDelayMilliseconds(""), kDefaultEscapeDelayMilliseconds);
  EXPECT_EQ(EscapeDelayMilliseconds("500"), 500);
  EXPECT_EQ(EscapeDelayMilliseconds("0"), 0);
  EXPECT_EQ(EscapeDelayMilliseconds("-5"), kDefaultEscapeDelayMilliseconds);
  EXPECT_EQ(EscapeDelayMilliseconds("25ms"), kDefaultEscapeDelayMilliseconds);
  EXPECT_EQ(EscapeDelayMilliseconds("99999999999999999999"), kDefaultEscapeDelayMilliseconds);
}

}  // namespace
}  // namespace kx
