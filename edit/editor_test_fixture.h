// What the editor's tests share: a scratch directory with a screen file and a help file, the
// default settings and the field table, and a key source that keeps a copy of the screen as
// it was before each key was read.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "edit/field_screen.h"
#include "edit/field_table.h"
#include "edit/key_source.h"
#include "edit/scripted_key_source.h"
#include "edit/settings.h"
#include "files/dos_file.h"
#include "files/dos_path.h"
#include "tests/test_support.h"

namespace kx::test {

class RecordingKeys final : public KeySource {
 public:
  explicit RecordingKeys(const TextScreen& screen) : screen_(screen) {}

  // Records the screen before each key; the second code of an extended key is part of it.
  int ReadKey() override {
    if (!script.KeyPressed()) {
      before.push_back(screen_);
      if (on_read) on_read(static_cast<int>(before.size()));
    }
    return script.ReadKey();
  }
  bool KeyPressed() override { return script.KeyPressed(); }

  ScriptedKeySource script;
  std::vector<TextScreen> before;    // the screen before the first, second, ... key was read
  std::function<void(int)> on_read;  // told the number of the key about to be read

 private:
  const TextScreen& screen_;
};

// Help sections whose lines name their field: "Help k" and then "line k.2", ...
inline std::string NumberedHelp(int sections, int lines_each = 3) {
  std::string help = "Header line, never shown\r\n";
  for (int k = 1; k <= sections; ++k) {
    help += "^ section " + std::to_string(k) + "\r\n";
    help += "Help " + std::to_string(k) + "\r\n";
    for (int line = 2; line <= lines_each; ++line) {
      help += "line " + std::to_string(k) + "." + std::to_string(line) + "\r\n";
    }
  }
  return help;
}

class EditorFixture : public ::testing::Test {
 protected:
  EditorFixture() {
    WriteFile("KXEDIT.IBM", "Background row 1\r\nBackground row 2\r\n");
    WriteFile("KXEDIT.TXT", NumberedHelp(34));
    MakeDefaultTree();
  }

  // The folders and files the default settings name, as the run would find them from the
  // scratch directory, so that leaving a field notes nothing missing.
  static void MakeDefaultTree() {
    MakeDirectory("HVSTWDAT");
    for (const char* file :
         {"ZIZAR.CFG", "HVSTWSEC.D8A", "HVSTWDAT/HVSTWUSR.LOG", "HVSTWDAT/ZIZAR.LOG"}) {
      WriteFile(file, "");
    }
  }

  Editor MakeEditor() {
    return Editor(RealFileSystem(), screen, keys,
                  {ResolveDosName(RealFileSystem(), "KXEDIT.IBM"),
                   ResolveDosName(RealFileSystem(), "KXEDIT.TXT")},
                  settings, fields);
  }

  // Runs the field screen on the scripted keys, which must end with Esc.
  void Run() {
    Editor editor = MakeEditor();
    editor.screen.SetTextColour(kWhite);
    editor.screen.SetTextBackground(kBlue);
    RunEditorScreen(editor);
    EXPECT_TRUE(keys.script.done()) << "keys left over";
  }

  ScriptedKeySource& script() { return keys.script; }

  // Characters of `width` cells from a column of a row.
  static std::string Cells(const TextScreen& s, int column, int row, int width) {
    std::string text;
    for (int c = column; c < column + width; ++c)
      text.push_back(static_cast<char>(s.At(c, row).ch));
    return text;
  }
  static int Foreground(const TextScreen& s, int column, int row) {
    return s.At(column, row).attr & 0x0F;
  }
  static int Background(const TextScreen& s, int column, int row) {
    return s.At(column, row).attr >> 4;
  }

  ScratchDir dir;
  TextScreen screen;
  RecordingKeys keys{screen};
  ControlImage settings = DefaultSettings();
  FieldTable fields = BuildFieldTable();
};

}  // namespace kx::test
