// The field screen: the editor's one interactive view. It draws the background from the
// screen file, shows one field at a time with its help section, steps through the fields with
// the cursor keys and hands a field to the line editor on Enter or Space, until Esc.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "edit/field_table.h"
#include "edit/key_source.h"
#include "files/file_system.h"
#include "format/control_record.h"

namespace kx {

// Host paths of the screen file and the help file.
struct EditorFiles {
  std::string screen_file;
  std::string help_file;
};

// Everything the field screen and the line editor work on.
struct Editor {
  Editor(FileSystem& file_system_in, TextScreen& screen_in, KeySource& keys_in,
         EditorFiles files_in, ControlImage& settings_in, const FieldTable& fields_in)
      : file_system(file_system_in),
        screen(screen_in),
        keys(keys_in),
        files(std::move(files_in)),
        settings(settings_in),
        fields(fields_in) {}

  FileSystem&
      file_system;  // the control file, the screen file and the help file are read through it
  TextScreen& screen;
  KeySource& keys;
  EditorFiles files;
  ControlImage& settings;
  const FieldTable& fields;
  int current = 1;
  bool quit = false;
  // Lines shown in the help area once the field screen is drawn anew (why the file was not
  // loaded, why a save failed); they stay until the first key.
  std::vector<std::string> notice;
  bool notice_shown = false;
  // Where the settings came from: the host path read (empty: the defaults). Esc asks once
  // more before a save goes to another file than this one, or takes a file from its owner.
  std::string loaded_path;
  // The loaded file as it was read, or as it stood when the sysop last agreed to replace it:
  // a save replaces only that, so that what another program wrote meanwhile is not lost
  // unasked.
  std::optional<FileAsRead> loaded_as_read;
  // Whether the question before the save is about such a change, and the loaded file as the
  // question found it (nothing when it could not be read).
  bool asked_about_change = false;
  std::optional<FileAsRead> changed_as_found;
  bool asking_to_save = false;
  // Who saves, for the question whether a save keeps the file's owner.
  Saver saver = CurrentSaver();
  // The screen file's cells of row 1 where the field's position goes, as drawn.
  std::string title_background;
};

// Draws the screen and handles keys until Esc. The current field starts at 1.
// Throws DosError when the screen file or the help file cannot be read; the screen file is
// opened before anything is drawn.
void RunEditorScreen(Editor& editor);
// Reads one key and acts on it. A notice in the help area goes at the first key. Esc ends the
// field screen, except when the save would go to another file than the one loaded (an
// existing file, or after a load a new one) or take the file from its owner or group: then
// the help area says so, and only a second Esc ends it; any other key goes back to the field.
// Leaving a lower or upper limit that now stands on the wrong side of its partner, or a file
// or folder field that names nothing there (as the run would look for it from the current
// directory), says so in the help area; the value stays stored.
void HandleKey(Editor& editor);
// Shows the label, value and help section of field `number`, reading the help file anew, and
// "field N of 34" at the right of the title row.
void ShowField(Editor& editor, int number);

// Runs the field screen and saves when the sysop leaves it. A save that fails, or an empty
// field 1, is told in the help area and the field screen starts again, so no edit is lost.
// Returns once the control file has been saved.
void EditAndSave(Editor& editor);

}  // namespace kx
