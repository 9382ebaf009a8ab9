/*
 * Runs PcKeyCodes over a table of statuses and keys and compares the codes it returns, covering
 * extended keys, control characters, code page 437 characters and input that gives nothing.
 */
#include "edit/curses_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <vector>

namespace kx {
namespace {

struct KeyCase {
  int status;
  wint_t key;
  std::vector<int> codes;
};

TEST(PcKeyCodesTest, DecodedKeysBecomePcCodes) {
  // The expected codes are plain numbers instead of the kScan constants, so a wrong constant makes
  // a case fail too.
  const KeyCase cases[] = {
      {KEY_CODE_YES, KEY_HOME, {0, 71}},
      {KEY_CODE_YES, KEY_UP, {0, 72}},
      {KEY_CODE_YES, KEY_PPAGE, {0, 73}},
      {KEY_CODE_YES, KEY_LEFT, {0, 75}},
      {KEY_CODE_YES, KEY_RIGHT, {0, 77}},
      {KEY_CODE_YES, KEY_END, {0, 79}},
      {KEY_CODE_YES, KEY_DOWN, {0, 80}},
      {KEY_CODE_YES, KEY_NPAGE, {0, 81}},
      {KEY_CODE_YES, KEY_DC, {0, 83}},
      {KEY_CODE_YES, KEY_F(1), {0, 59}},
      {KEY_CODE_YES, KEY_F(10), {0, 68}},
      {KEY_CODE_YES, KEY_F(12), {0, 134}},
      {KEY_CODE_YES, KEY_BACKSPACE, {8}},
      {KEY_CODE_YES, KEY_ENTER, {13}},
      {KEY_CODE_YES, KEY_MOUSE, {}},
      {OK, L'\r', {13}},
      {OK, L'\n', {13}},
      {OK, 127, {8}},
      {OK, 8, {8}},
      {OK, 27, {27}},
      {OK, 9, {9}},
      {OK, 0, {}},
      {OK, L' ', {32}},
      {OK, L'a', {'a'}},
      {OK, L'\u00E9', {0x82}},  // é
      {OK, L'\u2591', {176}},   // light shade
      {OK, L'\u20AC', {}},      // the euro sign has no code page 437 byte
      {ERR, 0, {}},
  };
  for (const KeyCase& c : cases) {
    // Status and key are printed on failure, since the loop alone would not show which case broke.
    EXPECT_EQ(PcKeyCodes(c.status, c.key), c.codes) << c.status << " " << c.key;
  }
}

}  // namespace
}  // namespace kx
