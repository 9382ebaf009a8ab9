/*
 * Runs one field's edit from first drawing to stored value. EditField copies the setting into an
 * EditText as text, then redraws, reads a key and applies it until Enter or Esc. Keys pass through
 * ReadEditKey, which turns extended keys into plain codes, and then ApplyKey, which holds the
 * rules of each field kind. The settings are written only in Store, so leaving with Esc needs no
 * undo.
 */
#include "edit/line_editor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace kx {
namespace {

constexpr int kInputColumn = 36;
constexpr int kInputRow = 4;
constexpr char kShade = '\xB0';

// The working copy of a value. Shortening it only lowers the length: a removed character
// stays just past the end, where the Right arrow finds it again.
struct EditText {
  std::array<uint8_t, 255> places{};
  size_t length = 0;

  std::string_view view() const { return {reinterpret_cast<const char*>(places.data()), length}; }
  void Assign(std::string_view text) {
    length = std::min(text.size(), places.size());
    std::copy_n(text.begin(), length, places.begin());
  }
  // Overwrites whatever a removal left at this place: "ZIZAR.CFG" cut twice, then X typed, gives
  // "ZIZAR.CX", and Right still brings back the G.
  void Append(uint8_t ch) {
    if (length < places.size()) places[length++] = ch;
  }
  void RemoveLast() {
    if (length > 0) --length;
  }
  // Gives 0 for a place never filled or a full array; EditField's key loop drops 0, so Right then
  // does nothing.
  uint8_t PastEnd() const { return length < places.size() ? places[length] : 0; }
  // The second letter alone tells "ON " from "OFF".
  bool ShowsOn() const { return length >= 2 && places[1] == 'N'; }
};

std::string InitialText(const Editor& editor, const FieldDescriptor& field) {
  switch (field.kind) {
    case FieldKind::kText:
      return GetText(editor.settings, field.setting);
    case FieldKind::kNumber:
      return std::to_string(GetNumber(editor.settings, field.setting));
    case FieldKind::kOnOff:
      return editor.settings[field.setting.offset] != 0 ? "ON " : "OFF";
  }
  return {};
}

// Reads one key; an extended key becomes Backspace (Left), the character just past the end
// of the text (Right) or 0 (any other).
int ReadEditKey(KeySource& keys, const EditText& text) {
  int code = keys.ReadKey();
  if (keys.KeyPressed()) {
    const int scan = keys.ReadKey();
    // A character brought back by Right goes through ApplyKey like a typed one, so the width and
    // digit rules hold for it too.
    code = scan == 75 ? kKeyBackspace : scan == 77 ? text.PastEnd() : 0;
  }
  return code;
}

void ApplyKey(const FieldDescriptor& field, EditText& text, int code) {
  // Only adding needs room. With width 4 and "5000" a further digit is dropped, while Backspace
  // still works.
  const bool room = text.length < static_cast<size_t>(field.input_width);
  switch (field.kind) {
    case FieldKind::kText:
      if (code == kKeyBackspace) {
        text.RemoveLast();
      } else if (room) {
        text.Append(static_cast<uint8_t>(code));
      }
      break;
    case FieldKind::kNumber:
      if (code == kKeyBackspace) {
        text.RemoveLast();
      } else if (room && code >= '0' && code <= '9') {
        text.Append(static_cast<uint8_t>(code));
      }
      break;
    case FieldKind::kOnOff:
      // The code is not looked at: Space, a letter and Backspace toggle alike.
      text.Assign(text.ShowsOn() ? "OFF" : "ON ");
      break;
  }
}

void ShowRangeBox(Editor& editor, const FieldDescriptor& field) {
  TextScreen& screen = editor.screen;
  screen.SetTextColour(kWhite);
  screen.SetTextBackground(kCyan);
  // Blanks columns 20 to 54 of five rows first, because the texts written next are shorter than
  // the box.
  for (int row = 10; row <= 14; ++row) {
    screen.GotoXY(20, row);
    screen.Write(std::string(35, ' '));
  }
  screen.GotoXY(20, 10);
  screen.Write("      Value outside of range");
  screen.GotoXY(23, 12);
  screen.Write("Legal From: " + std::to_string(field.legal_from));
  screen.GotoXY(23, 13);
  screen.Write("Legal To  : " + std::to_string(field.legal_to));
  screen.GotoXY(31, 14);
  screen.Write("Press any key");
  // The key closes the box and does nothing else: both codes of an extended key go, or the
  // second would act on the field screen (Alt-D gives 0 and 32, which is Space).
  editor.keys.ReadKey();
  while (editor.keys.KeyPressed()) editor.keys.ReadKey();
}

void Store(Editor& editor, const FieldDescriptor& field, const EditText& text) {
  switch (field.kind) {
    case FieldKind::kText:
      SetText(editor.settings, field.setting, text.view());
      break;
    case FieldKind::kNumber: {
      const long value = ParseFieldNumber(text.view());
      // The range is tested on the long, before narrowing: 99999 cast to int16_t first would
      // become -31073. On refusal the setting is left untouched.
      if (field.legal_from <= value && value <= field.legal_to) {
        SetNumber(editor.settings, field.setting, static_cast<int16_t>(value));
      } else {
        ShowRangeBox(editor, field);
      }
      break;
    }
    case FieldKind::kOnOff:
      // The byte is normalised here: InitialText shows any nonzero value as ON, and Enter writes
      // it back as 1.
      editor.settings[field.setting.offset] = text.ShowsOn() ? 1 : 0;
      break;
  }
}

}  // namespace

long ParseFieldNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Covers an empty text, blanks alone and a lone sign.
  if (i == text.size()) return 0;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    // Tested before multiplying, so value never passes 10,000,000,009, which a 64-bit long holds.
    if (value > 1'000'000'000L) return 0;  // far outside every legal range
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

void EditField(Editor& editor, int number) {
  TextScreen& screen = editor.screen;
  const FieldDescriptor& field = editor.fields.field(number);
  EditText text;
  screen.SetTextColour(kBlack);
  screen.SetTextBackground(kLightGrey);
  const std::string area(static_cast<size_t>(field.input_width), kShade);
  screen.GotoXY(kInputColumn, kInputRow);
  screen.Write(area);
  text.Assign(InitialText(editor, field));
  int end_key = 0;
  while (end_key == 0) {
    screen.GotoXY(kInputColumn, kInputRow);
    // The shading is laid down again on each pass, so that the cell of a removed character does
    // not keep its old letter.
    screen.Write(area);
    screen.GotoXY(kInputColumn, kInputRow);
    screen.Write(text.view());
    int code;
    do {
      // Codes below 32 are swallowed here, including the 0 that ReadEditKey gives for unused
      // extended keys; ApplyKey therefore sees only Backspace or codes from 32 up.
      code = ReadEditKey(editor.keys, text);
    } while (code < 32 && code != kKeyBackspace && code != kKeyEnter && code != kKeyEsc);
    if (code == kKeyEnter || code == kKeyEsc) {
      end_key = code;
    } else {
      ApplyKey(field, text, code);
    }
  }
  if (end_key == kKeyEnter) Store(editor, field, text);
  screen.SetTextBackground(kBlue);
}

}  // namespace kx
