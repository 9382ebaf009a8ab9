#include "edit/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "edit/editor_test_fixture.h"

namespace kx::test {
namespace {

class LineEditorTest : public EditorFixture {
 protected:
  // Goes to field `number`, opens the line editor and plays `edit`; after it, Esc leaves the
  // field screen.
  void EditOn(int number, const std::function<void(ScriptedKeySource&)>& edit) {
    // The field screen starts on field 1, so field 3 takes two Downs.
    for (int i = 1; i < number; ++i) script().Extended(kScanDown);
    script().Plain(kKeyEnter);
    edit(script());
    script().Plain(kKeyEsc);
    // The Downs fill places 0 to number - 2 of keys.before, an extended key counting once, so the
    // opening Enter is at number - 1. For field 9 that is 8, and the first key inside the editor
    // is at 9.
    opened_at_ = number - 1;
    Run();
  }
  // The screen before the k-th key of the line editor was read (k from 0).
  const TextScreen& InEditor(int k) { return keys.before.at(opened_at_ + 1 + k); }

  std::string Text(SettingRef slot) { return GetText(settings, slot); }
  int Number(uint16_t offset) { return GetNumber(settings, {offset, 2}); }

  int opened_at_ = 0;
};

const SettingRef kConfigName = SlotOf(&ControlRecord::SettingsFileName);

TEST_F(LineEditorTest, InputAreaAndEditText) {
  EditOn(3, [](ScriptedKeySource& k) { k.Plain(kKeyEsc); });
  const TextScreen& s = InEditor(0);
  EXPECT_EQ(Cells(s, 36, 4, 30), "./" + std::string(28, '\xB0'));
  EXPECT_EQ(Cells(s, 66, 4, 1), " ");
  for (int column = 36; column < 66; ++column) {
    EXPECT_EQ(Foreground(s, column, 4), kBlack);
    EXPECT_EQ(Background(s, column, 4), kLightGrey);
  }
}

TEST_F(LineEditorTest, TextFieldTakesCharactersUpToItsWidth) {
  // "ZIZAR.CFG" has 9 of 12 characters: A, B and C fit, D is ignored.
  EditOn(2, [](ScriptedKeySource& k) { k.Text({'A', 'B', 'C', 'D', 0x82}).Plain(kKeyEnter); });
  EXPECT_EQ(Text(kConfigName), "ZIZAR.CFGABC");
  // Key 4 is 0x82, so this is the screen after D was refused. The thirteenth cell lies past the
  // area and stays blank.
  EXPECT_EQ(Cells(InEditor(4), 36, 4, 13), "ZIZAR.CFGABC ");
  // Control codes are ignored; a code page 437 letter is taken like any other.
  settings = DefaultSettings();
  keys.before.clear();
  EditOn(2, [](ScriptedKeySource& k) {
    // Backspace makes room for one character. Codes 9 and 1 are below 32 and Delete turns into 0,
    // so 0x82 is the only one added.
    k.Text({kKeyBackspace, 9, 1, 0x82}).Extended(kScanDelete).Plain(kKeyEnter);
  });
  EXPECT_EQ(Text(kConfigName), "ZIZAR.CF\x82");
}

TEST_F(LineEditorTest, BackspaceTwiceThenRightTwiceRestoresTheText) {
  EditOn(2, [](ScriptedKeySource& k) {
    // Left must act exactly as Backspace does: the two together leave "ZIZAR.C", with F and G
    // still held past the end.
    k.Plain(kKeyBackspace).Extended(kScanLeft);
    k.Extended(kScanRight).Extended(kScanRight).Extended(kScanRight).Plain(kKeyEnter);
  });
  EXPECT_EQ(Cells(InEditor(2), 36, 4, 12), "ZIZAR.C\xB0\xB0\xB0\xB0\xB0");
  EXPECT_EQ(Cells(InEditor(3), 36, 4, 12), "ZIZAR.CF\xB0\xB0\xB0\xB0");
  EXPECT_EQ(Text(kConfigName), "ZIZAR.CFG");  // the third Right found nothing past the end
}

TEST_F(LineEditorTest, TypingOverARemovedCharacterReplacesWhatRightRestores) {
  EditOn(2, [](ScriptedKeySource& k) {
    // X overwrites the F at place 7, while the G at place 8 is untouched, so Right brings back G
    // after the X.
    k.Plain(kKeyBackspace).Plain(kKeyBackspace).Plain('X').Extended(kScanRight).Plain(kKeyEnter);
  });
  EXPECT_EQ(Text(kConfigName), "ZIZAR.CXG");
}

TEST_F(LineEditorTest, NumberFieldTakesOnlyDigitsWithinItsWidth) {
  // 5000 fills the width of 4: a digit changes nothing until room is made.
  EditOn(9, [](ScriptedKeySource& k) {
    // The 7 finds no room; one Backspace and three Lefts then empty the field.
    k.Plain('7').Plain(kKeyBackspace).Extended(kScanLeft).Extended(kScanLeft);
    // The signs, the letter and the blank are refused, 1 to 4 fill the width, and the 5 no longer
    // fits.
    k.Extended(kScanLeft).Text({'-', 'a', ' ', '+', '1', '2', '3', '4', '5'}).Plain(kKeyEnter);
  });
  EXPECT_EQ(Cells(InEditor(1), 36, 4, 4), "5000");
  EXPECT_EQ(Number(358), 1234);
}

TEST_F(LineEditorTest, RestoredCharacterMustStillBeADigitInANumberField) {
  SetText(settings, kConfigName, "ZZZZZZZZZZZZ");  // leaves letters in the edit buffer
  EditOn(2, [](ScriptedKeySource& k) { k.Plain(kKeyEsc); });
  keys.before.clear();
  SetNumber(settings, SlotOf(&ControlRecord::SectorCount), 1000);
  EditOn(9, [](ScriptedKeySource& k) {
    // Backspace leaves 100 and Right brings back the last 0, which passes the digit check, so the
    // stored value is 1000 again.
    k.Plain(kKeyBackspace).Extended(kScanRight).Plain(kKeyEnter);
  });
  EXPECT_EQ(Number(358), 1000);
}

TEST_F(LineEditorTest, NumberOutsideTheRangeShowsTheRangeBoxAndKeepsTheValue) {
  // 99999 in field 16, whose range is 1 to 32000 (a value past the 16-bit range, too).
  EditOn(16, [](ScriptedKeySource& k) {
    for (int i = 0; i < 4; ++i) k.Plain(kKeyBackspace);
    k.Text({'9', '9', '9', '9', '9'}).Plain(kKeyEnter).Plain(' ');
  });
  const TextScreen& box = InEditor(10);
  EXPECT_EQ(Cells(box, 20, 10, 35), "      Value outside of range       ");
  EXPECT_EQ(Cells(box, 20, 11, 35), std::string(35, ' '));
  EXPECT_EQ(Cells(box, 23, 12, 17), "Legal From: 1    ");
  EXPECT_EQ(Cells(box, 23, 13, 17), "Legal To  : 32000");
  // The box says how it closes, on its last row.
  EXPECT_EQ(Cells(box, 20, 14, 35), std::string(11, ' ') + "Press any key" + std::string(11, ' '));
  for (int row = 10; row <= 14; ++row) {
    EXPECT_EQ(Foreground(box, 20, row), kWhite);
    EXPECT_EQ(Background(box, 54, row), kCyan);
  }
  EXPECT_EQ(Background(box, 55, 10), kBlue);
  EXPECT_EQ(Number(332), 1200);
  // The field screen shows the field again, which wipes the box.
  const TextScreen& after = keys.before.back();
  EXPECT_EQ(after.RowText(10), "");
  EXPECT_EQ(Cells(after, 36, 4, 5), "1200 ");
}

// The key that closes the range box closes it and nothing more: Esc does not leave the field
// screen, and Alt-D (0 and 32) does not reach it as Space, which would open the field again.
TEST_F(LineEditorTest, TheKeyThatClosesTheRangeBoxDoesNothingElse) {
  EditOn(16, [](ScriptedKeySource& k) {
    for (int i = 0; i < 4; ++i) k.Plain(kKeyBackspace);
    k.Text({'9', '9', '9', '9', '9'}).Plain(kKeyEnter).Plain(kKeyEsc);
    k.Extended(kScanDown);  // still on the field screen: field 17
    k.Plain(kKeyEnter).Plain('9').Plain(kKeyEnter).Extended(32);  // 50009
    k.Extended(kScanUp);  // field 16, Down and Up acted, nothing opened
  });
  EXPECT_EQ(Number(332), 1200);
  EXPECT_EQ(Number(334), 5000);
  EXPECT_EQ(Cells(keys.before.back(), 3, 4, 27), "Colonist Regen: Lower Limit");
  EXPECT_EQ(Cells(keys.before.back(), 36, 4, 5), "1200 ");
}

// One number edit: the keys to play on a field, the value its setting must hold afterwards, and
// whether the range box must appear. For a refused number, the stored value is the one from before
// the edit.
struct RangeCase {
  const char* name;
  int field;
  uint16_t offset;
  int backspaces;
  std::vector<int> typed;
  int stored;
  bool box;
};

TEST_F(LineEditorTest, EnterStoresANumberOnlyWithinItsLegalRange) {
  const RangeCase cases[] = {
      {"empty field 19 reads as 0", 19, 325, 1, {}, 0, false},
      {"empty field 9 is below 100", 9, 358, 4, {}, 5000, true},
      {"field 27 refuses its own default 0", 27, 346, 0, {}, 0, true},
      {"the lower limit itself", 14, 323, 2, {'2'}, 2, false},
      {"the upper limit itself", 17, 334, 4, {'3', '2', '0', '0', '0'}, 32000, false},
      {"one past the upper limit", 24, 342, 1, {'3', '1'}, 4, true},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    settings = DefaultSettings();
    keys.before.clear();
    // Starting from 7 makes the case mean something: the expected 0 can then come only from
    // storing the emptied text.
    if (c.field == 19) SetNumber(settings, SlotOf(&ControlRecord::RewarpCount), 7);
    EditOn(c.field, [&c](ScriptedKeySource& k) {
      for (int i = 0; i < c.backspaces; ++i) k.Plain(kKeyBackspace);
      for (int code : c.typed) k.Plain(code);
      k.Plain(kKeyEnter);
      if (c.box) k.Plain(' ');
    });
    EXPECT_EQ(Number(c.offset), c.stored);
    // Enter has index backspaces plus typed keys, and the box would be up at the key after it. For
    // field 17 that is 4 + 5 + 1 = 10.
    const int box_at = c.backspaces + static_cast<int>(c.typed.size()) + 1;
    // The size is checked first because InEditor uses at(), which throws when fewer keys were
    // read.
    const bool shown =
        keys.before.size() > static_cast<size_t>(opened_at_ + 1 + box_at) &&
        InEditor(box_at).RowText(10).find("Value outside of range") != std::string::npos;
    EXPECT_EQ(shown, c.box);
  }
}

TEST_F(LineEditorTest, OnOffToggledByEveryKeyThatReachesIt) {
  // Wanderer Planet starts off; each of Space, Backspace, Left and a letter toggles it.
  EditOn(10, [](ScriptedKeySource& k) {
    k.Plain(' ').Plain(kKeyBackspace).Extended(kScanLeft).Plain('x').Plain('y');
    // Right finds 0 past the three places of the word, and Ctrl-C is code 3; both are below 32 and
    // never reach the toggle. Five toggles from OFF therefore end at ON.
    k.Extended(kScanRight).Plain(3).Plain(kKeyEnter);
  });
  EXPECT_EQ(Cells(InEditor(0), 36, 4, 3), "OFF");
  EXPECT_EQ(Cells(InEditor(1), 36, 4, 3), "ON ");
  EXPECT_EQ(Cells(InEditor(2), 36, 4, 3), "OFF");
  EXPECT_EQ(Cells(InEditor(3), 36, 4, 3), "ON ");
  EXPECT_EQ(Cells(InEditor(4), 36, 4, 3), "OFF");
  EXPECT_EQ(Cells(InEditor(5), 36, 4, 3), "ON ");
  EXPECT_EQ(Cells(InEditor(7), 36, 4, 3), "ON ");  // Right and Ctrl-C changed nothing
  EXPECT_EQ(settings[SlotOf(&ControlRecord::WandererPlanetOn).offset], 1);
  EXPECT_EQ(Cells(keys.before.back(), 36, 4, 4), "ON  ");
}

TEST_F(LineEditorTest, EscKeepsTheOldValueOfEveryKind) {
  // One field of each kind: text, number and on/off.
  const int fields_to_try[] = {2, 9, 11};
  for (int field : fields_to_try) {
    SCOPED_TRACE(field);
    keys.before.clear();
    EditOn(field, [](ScriptedKeySource& k) {
      // Each kind has really changed in the edit text before Esc: field 2 reads "ZIZAR.CF1 ",
      // field 9 reads 5001 with the blank refused, and field 11 has toggled three times, from ON
      // to OFF.
      k.Plain(kKeyBackspace).Plain('1').Plain(' ').Plain(kKeyEsc);
    });
    EXPECT_EQ(settings, DefaultSettings());
    EXPECT_EQ(Cells(keys.before.back(), 36, 4, 10), std::string(field == 2   ? "ZIZAR.CFG "
                                                                : field == 9 ? "5000      "
                                                                             : "ON        "));
  }
}

TEST_F(LineEditorTest, StoringATextKeepsTheSlotBytesPastIt) {
  settings[kConfigName.offset + 15] = 0xAA;  // a leftover past "ZIZAR.CFG" in its 20-byte slot
  EditOn(2, [](ScriptedKeySource& k) { k.Plain(kKeyBackspace).Plain(kKeyEnter); });
  // The first byte of the slot is the length of the text, here 9 less the removed character.
  EXPECT_EQ(settings[kConfigName.offset], 8);
  EXPECT_EQ(settings[kConfigName.offset + 15], 0xAA);
}

TEST(ParseFieldNumberTest, ReadsDecimalTextsAndZeroForTheRest) {
  // The value must come back whole, not cut to 16 bits, for the range check in Store to refuse it.
  EXPECT_EQ(ParseFieldNumber("99999"), 99999);
  EXPECT_EQ(ParseFieldNumber("  42"), 42);
  EXPECT_EQ(ParseFieldNumber("-32768"), -32768);
  EXPECT_EQ(ParseFieldNumber(""), 0);
  EXPECT_EQ(ParseFieldNumber("-"), 0);
  // One wrong character voids the whole text; the digits before it do not count as 12.
  EXPECT_EQ(ParseFieldNumber("12x"), 0);
}

}  // namespace
}  // namespace kx::test
