#include "edit/field_screen.h"

#include <utility>

#include "edit/line_editor.h"
#include "edit/place_notices.h"
#include "edit/settings.h"
#include "files/dos_error.h"
#include "files/file_system.h"
#include "files/text_file.h"

namespace kx {
namespace {

constexpr int kLabelColumn = 3;
constexpr int kValueColumn = 36;
constexpr int kFieldRow = 4;
constexpr int kHelpTop = 6;
constexpr int kHelpBottom = 17;
constexpr size_t kHelpWidth = 75;
constexpr size_t kNoticeWidth = 74;
// Where "field N of 34" goes: the right end of the title row, inside the frame.
constexpr int kTitleRow = 1;
constexpr int kPositionLeft = 63;
constexpr int kPositionRight = 78;

bool IsSeparator(const std::string& line) { return !line.empty() && line[0] == '^'; }

void WriteAt(TextScreen& screen, int column, int row, std::string_view text) {
  screen.GotoXY(column, row);
  screen.Write(text);
}

void ClearHelpArea(TextScreen& screen) {
  for (int row = kHelpTop; row <= kHelpBottom; ++row) {
    WriteAt(screen, 2, row, std::string(kHelpWidth, ' '));
  }
}

// The line cut into pieces that fit the help area, at a blank where there is one.
void WrapNoticeLine(std::string_view line, std::vector<std::string_view>& pieces) {
  while (line.size() > kNoticeWidth) {
    // The search includes index 74, so a piece of exactly 74 characters followed by a blank stays
    // whole.
    size_t cut = line.rfind(' ', kNoticeWidth);
    // A blank at index 0 would give an empty piece, so such a line, like one without blanks, is
    // cut hard at 74.
    if (cut == std::string_view::npos || cut == 0) cut = kNoticeWidth;
    pieces.push_back(line.substr(0, cut));
    line.remove_prefix(cut);
    if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
  }
  pieces.push_back(line);
}

// Shows the notice in the help area, its lines wrapped to fit the area.
void ShowNotice(Editor& editor) {
  TextScreen& screen = editor.screen;
  ClearHelpArea(screen);
  std::vector<std::string_view> pieces;
  for (const std::string& line : editor.notice) WrapNoticeLine(line, pieces);
  screen.SetTextColour(kYellow);
  int row = kHelpTop;
  for (std::string_view piece : pieces) {
    // The area has 12 rows, 6 to 17; further pieces are dropped.
    if (row > kHelpBottom) break;
    WriteAt(screen, 3, row++, piece);
    screen.SetTextColour(kWhite);
  }
  // Cleared once drawn, so that RunEditorScreen does not show it again; notice_shown tells
  // HandleKey to bring the help back at the next key.
  editor.notice.clear();
  editor.notice_shown = true;
  screen.GotoXY(kValueColumn, kFieldRow);
}

// What a save under field 1 would do that the sysop may not mean, one sentence each: go to
// another file than the one loaded, or take the file from its owner. Empty when none.
std::vector<std::string> SaveSurprises(Editor& editor) {
  std::vector<std::string> lines;
  const std::string name = PrintableName(GetText(editor.settings, kControlFileNameSlot));
  switch (WhereSaveGoes(editor.file_system, editor.settings, editor.loaded_path)) {
    case SaveTarget::kLoadedFile:
      if (editor.loaded_as_read) {
        bool changed = true;
        editor.changed_as_found.reset();
        try {
          changed = !StillAsRead(editor.file_system, editor.loaded_path, editor.loaded_as_read);
          if (changed) editor.changed_as_found = FileAsItIs(editor.file_system, editor.loaded_path);
        } catch (const DosError&) {
          // Not readable as it is now: asked as a change, and the save judges it no further.
        }
        editor.asked_about_change = changed;
        if (changed) {
          lines.push_back(name + " was changed by another program since the editor read it.");
        }
      }
      break;
    case SaveTarget::kAnotherFile:
      lines.push_back(name + (editor.loaded_path.empty()
                                  ? " already exists, and these settings were not loaded from it."
                                  : " already exists, and it is not the file these settings came "
                                    "from."));
      break;
    case SaveTarget::kNewFile:
      if (!editor.loaded_path.empty()) {
        lines.push_back("Save as " + name + ", a new file? The loaded file was " +
                        PrintableName(editor.loaded_path) + ".");
      }
      break;
  }
  if (std::string lost = OwnerLostBySave(editor.file_system, editor.settings, editor.saver);
      !lost.empty()) {
    lines.push_back(std::move(lost));
  }
  return lines;
}

void AskBeforeSaving(Editor& editor, std::vector<std::string> surprises) {
  const bool other_file = WhereSaveGoes(editor.file_system, editor.settings, editor.loaded_path) ==
                              SaveTarget::kAnotherFile ||
                          editor.asked_about_change;
  editor.notice = std::move(surprises);
  editor.notice.push_back(other_file ? "Press Esc again to replace it with the settings shown."
                                     : "Esc again saves there.");
  editor.notice.push_back(
      "Any other key goes back: field 1, This Control File, names where to save.");
  editor.notice.push_back("Ctrl-C leaves the editor without saving anything.");
  ShowNotice(editor);
  editor.asking_to_save = true;
}

// Tells in the help area when field `number` names a file or folder that is not there, or a
// folder without its separator, as the run, started in the current directory, would look for it.
// Nothing is refused: the sysop may be setting up a tree that is not there yet.
void CheckNamedPlace(Editor& editor, int number) {
  std::vector<std::string> notice = PlaceNotice(editor.file_system, editor.settings, number);
  if (notice.empty()) return;
  notice.push_back("The value is kept as typed.");
  editor.notice = std::move(notice);
  ShowNotice(editor);
}

// Tells in the help area when field `number` is a limit that stands on the wrong side of its
// partner.
void CheckLimitOrder(Editor& editor, int number) {
  for (const auto& [lower, upper] : kLimitPairs) {
    if (number != lower && number != upper) continue;
    const FieldDescriptor& low = editor.fields.field(lower);
    const FieldDescriptor& high = editor.fields.field(upper);
    const int16_t low_value = GetNumber(editor.settings, low.setting);
    const int16_t high_value = GetNumber(editor.settings, high.setting);
    // Equal limits pass: 5 and 5 are in order, 6 and 5 are reported.
    if (low_value <= high_value) return;
    editor.notice = {low.label + " (" + std::to_string(low_value) + ") is above " + high.label +
                         " (" + std::to_string(high_value) + ").",
                     "The maintenance run reports this and skips that randomiser until the lower",
                     "limit is no more than the upper one. The value is stored as typed."};
    ShowNotice(editor);
    return;
  }
}

// "field N of 34" at the right of the title row, over the screen file's own cells there, which
// come back first so that a shorter text leaves none of a longer one.
void ShowPosition(Editor& editor, int number) {
  TextScreen& screen = editor.screen;
  screen.SetTextColour(kWhite);
  WriteAt(screen, kPositionLeft, kTitleRow, editor.title_background);
  const std::string position =
      " field " + std::to_string(number) + " of " + std::to_string(editor.fields.count()) + " ";
  WriteAt(screen, kPositionRight + 1 - static_cast<int>(position.size()), kTitleRow, position);
}

}  // namespace

void RunEditorScreen(Editor& editor) {
  TextScreen& screen = editor.screen;
  editor.quit = false;
  editor.current = 1;
  TextReader background(editor.file_system, editor.files.screen_file);
  screen.ClearWindow();
  std::string line;
  while (background.ReadLine(line)) screen.WriteLine(line);
  background.Close();
  editor.notice_shown = false;
  editor.asking_to_save = false;
  editor.title_background.clear();
  for (int column = kPositionLeft; column <= kPositionRight; ++column) {
    editor.title_background += static_cast<char>(screen.At(column, kTitleRow).ch);
  }
  ShowField(editor, editor.current);
  if (!editor.notice.empty()) ShowNotice(editor);
  while (!editor.quit) HandleKey(editor);
}

void HandleKey(Editor& editor) {
  int code = editor.keys.ReadKey();
  const bool extended = editor.keys.KeyPressed();
  if (extended) code = editor.keys.ReadKey();
  if (editor.asking_to_save) {
    editor.asking_to_save = false;
    editor.notice_shown = false;
    // Agreed to: the save replaces the loaded file as the question found it.
    if (code == kKeyEsc && editor.asked_about_change)
      editor.loaded_as_read = editor.changed_as_found;
    editor.asked_about_change = false;
    editor.changed_as_found.reset();
    if (code == kKeyEsc) {
      editor.quit = true;
    } else {
      ShowField(editor, editor.current);
    }
    return;
  }
  if (editor.notice_shown) {
    editor.notice_shown = false;
    ShowField(editor, editor.current);
  }
  if (extended) {
    const int left = editor.current;
    if (code == kScanHome) {
      editor.current = 1;
    } else if (code == kScanUp) {
      if (editor.current > 1) --editor.current;
    } else if (code == kScanDown) {
      if (editor.current < editor.fields.count()) ++editor.current;
    }
    ShowField(editor, editor.current);
    if (editor.current != left) {
      CheckLimitOrder(editor, left);
      CheckNamedPlace(editor, left);
    }
  }
  if (code == kKeyEnter || code == kKeySpace) {
    EditField(editor, editor.current);
    ShowField(editor, editor.current);
    CheckLimitOrder(editor, editor.current);
  } else if (code == kKeyEsc) {
    std::vector<std::string> surprises;
    if (!GetText(editor.settings, kControlFileNameSlot).empty()) surprises = SaveSurprises(editor);
    if (surprises.empty()) {
      editor.quit = true;
    } else {
      AskBeforeSaving(editor, std::move(surprises));
    }
  }
}

void ShowField(Editor& editor, int number) {
  TextScreen& screen = editor.screen;
  const FieldDescriptor& field = editor.fields.field(number);
  WriteAt(screen, kLabelColumn, kFieldRow, std::string(30, ' '));
  screen.GotoXY(kLabelColumn, kFieldRow);
  screen.SetTextColour(kLightCyan);
  screen.Write(field.label);
  WriteAt(screen, kValueColumn, kFieldRow, std::string(30, ' '));
  screen.GotoXY(kValueColumn, kFieldRow);
  screen.SetTextColour(kYellow);
  screen.Write(FieldValueText(editor.settings, field));

  TextReader help(editor.file_system, editor.files.help_file);
  ClearHelpArea(screen);
  std::string line;
  bool found = true;
  for (int separators = 0; separators < number;) {
    if (!help.ReadLine(line)) {
      found = false;
      break;
    }
    if (IsSeparator(line)) ++separators;
  }
  if (found) {
    screen.SetTextColour(kCyan);
    for (int row = kHelpTop; help.ReadLine(line) && !IsSeparator(line); ++row) {
      WriteAt(screen, 3, row, line);
      screen.SetTextColour(kLightCyan);
    }
  }
  help.Close();
  ShowPosition(editor, number);
  screen.GotoXY(kValueColumn, kFieldRow);
}

void EditAndSave(Editor& editor) {
  for (;;) {
    editor.screen.SetTextColour(kWhite);
    editor.screen.SetTextBackground(kBlue);
    RunEditorScreen(editor);
    if (GetText(editor.settings, kControlFileNameSlot).empty()) {
      editor.notice = {"The control file needs a name before it can be saved.",
                       "Type one into field 1 (This Control File), then press Esc to save."};
      continue;
    }
    try {
      // Into the loaded file, only as it was read (or as the sysop agreed to replace it).
      std::optional<std::optional<FileAsRead>> expected;
      if (editor.loaded_as_read && WhereSaveGoes(editor.file_system, editor.settings,
                                                 editor.loaded_path) == SaveTarget::kLoadedFile) {
        expected = editor.loaded_as_read;
      }
      SaveSettings(editor.file_system, editor.settings, expected);
      return;
    } catch (const DosError& error) {
      // A save that failed after its rename (a flush of the folder) left the file as this
      // save wrote it: that is no change by another program.
      try {
        const std::optional<FileAsRead> now = FileAsItIs(editor.file_system, editor.loaded_path);
        if (editor.loaded_as_read && now && now->content == FingerprintOf(editor.settings)) {
          editor.loaded_as_read = now;
        }
      } catch (const DosError&) {
        // Not readable now: the next save's own check finds out.
      }
      editor.notice = {"The control file could not be saved; your changes are kept.", error.what(),
                       "Change field 1 (This Control File) or fix the cause, then press Esc to",
                       "save again."};
    } catch (const Refusal&) {
      // Another program changed the file between the load (or the question) and the save.
      editor.notice = {"The control file was not saved; your changes are kept.",
                       PrintableName(GetText(editor.settings, kControlFileNameSlot)) +
                           " was changed by another program just now and is left alone.",
                       "Press Esc to be asked whether to replace it."};
    }
  }
}

}  // namespace kx
