/*
 * Turns one curses key into PC key codes: a decoded key is looked up in a fixed table, while a
 * character goes through a few special cases and then the code page 437 lookup.
 */
#include "edit/curses_keys.h"

#include <curses.h>

#include "common/cp437.h"
#include "edit/key_source.h"

namespace kx {
namespace {

struct KeyMapping {
  int curses_key;
  std::vector<int> codes;
};

const std::vector<KeyMapping>& KeyTable() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<KeyMapping> table = [] {
    std::vector<KeyMapping> t = {
        {KEY_HOME, {0, kScanHome}},
        {KEY_A1, {0, kScanHome}},
        {KEY_UP, {0, kScanUp}},
        {KEY_PPAGE, {0, kScanPageUp}},
        {KEY_A3, {0, kScanPageUp}},
        {KEY_LEFT, {0, kScanLeft}},
        {KEY_RIGHT, {0, kScanRight}},
        {KEY_END, {0, kScanEnd}},
        {KEY_C1, {0, kScanEnd}},
        {KEY_DOWN, {0, kScanDown}},
        {KEY_NPAGE, {0, kScanPageDown}},
        {KEY_C3, {0, kScanPageDown}},
        {KEY_IC, {0, kScanInsert}},
        {KEY_DC, {0, kScanDelete}},
        {KEY_BTAB, {0, 15}},
        {KEY_BACKSPACE, {kKeyBackspace}},
        {KEY_ENTER, {kKeyEnter}},
        {KEY_F(11), {0, 133}},
        {KEY_F(12), {0, 134}},
    };
    // F1 to F10 have consecutive scan codes, so F10 is 59 + 9 = 68; F11 and F12 do not follow on
    // and stand in the list above.
    for (int n = 1; n <= 10; ++n) t.push_back({KEY_F(n), {0, kScanF1 + n - 1}});
    return t;
  }();
  return table;
}

}  // namespace

std::vector<int> PcKeyCodes(int status, wint_t key) {
  if (status == KEY_CODE_YES) {
    for (const KeyMapping& m : KeyTable()) {
      if (m.curses_key == static_cast<int>(key)) return m.codes;
    }
    return {};
  }
  if (status != OK) return {};
  if (key == L'\r' || key == L'\n') return {kKeyEnter};
  if (key == 127 || key == 8) return {kKeyBackspace};
  if (key == 0) return {};  // would read as the start of an extended key
  // Control characters keep their own number, as Esc 27 and Tab 9, and bypass the code page
  // lookup.
  if (key < 32) return {static_cast<int>(key)};
  if (const auto byte = UnicodeToCp437(static_cast<char32_t>(key))) return {*byte};
  return {};
}

}  // namespace kx
