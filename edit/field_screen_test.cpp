#include "edit/field_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "edit/editor_test_fixture.h"
#include "files/dos_error.h"

namespace kx::test {
namespace {

using FieldScreenTest = EditorFixture;

const SettingRef kWandererPlanet = SlotOf(&ControlRecord::WandererPlanetOn);
const SettingRef kSysopLog = SlotOf(&ControlRecord::SysopLogName);

TEST_F(FieldScreenTest, FirstDisplayShowsFieldOneWithPositionsAndColours) {
  script().Plain(kKeyEsc);
  Run();
  const TextScreen& s = keys.before.at(0);
  EXPECT_EQ(s.RowText(1), "Background row 1" + std::string(47, ' ') + " field 1 of 34");
  EXPECT_EQ(Foreground(s, 1, 1), kWhite);
  EXPECT_EQ(Foreground(s, 78, 1), kWhite);
  EXPECT_EQ(Cells(s, 3, 4, 17), "This Control File");
  EXPECT_EQ(Foreground(s, 3, 4), kLightCyan);
  EXPECT_EQ(Cells(s, 36, 4, 10), "KXGAME.CFG");
  EXPECT_EQ(Foreground(s, 36, 4), kYellow);
  // The header is never shown: field 1 shows the lines after the first separator.
  EXPECT_EQ(s.RowText(6), "  Help 1");
  EXPECT_EQ(Foreground(s, 3, 6), kCyan);
  EXPECT_EQ(s.RowText(7), "  line 1.2");
  EXPECT_EQ(Foreground(s, 3, 7), kLightCyan);
  EXPECT_EQ(Foreground(s, 3, 8), kLightCyan);
  EXPECT_EQ(s.RowText(9), "");
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      ASSERT_EQ(Background(s, column, row), kBlue) << column << "," << row;
    }
  }
  EXPECT_EQ(s.CursorColumn(), 36);
  EXPECT_EQ(s.CursorRow(), 4);
}

TEST_F(FieldScreenTest, ValuesOfEveryKind) {
  settings[kWandererPlanet.offset] = 7;  // any byte but 0 is on
  // Field 9 takes 100 to 5000 when typed, but a stored number outside that range is still shown as
  // it is.
  SetNumber(settings, SlotOf(&ControlRecord::SectorCount), -12);
  for (int i = 0; i < 9; ++i) script().Extended(kScanDown);  // field 10, the wanderer planet
  script().Extended(kScanUp).Extended(kScanUp).Plain(kKeyEsc);
  Run();
  // Nine Downs from field 1 make entries 7, 8 and 9 show fields 8, 9 and 10. The trailing blank
  // matters: field 9 had just shown -12 in these cells, so ON without a wipe would leave the 2
  // behind it.
  EXPECT_EQ(Cells(keys.before.at(9), 36, 4, 3), "ON ");
  EXPECT_EQ(Cells(keys.before.at(8), 36, 4, 4), "-12 ");
  EXPECT_EQ(Cells(keys.before.at(7), 3, 4, 25), "TradeWars Sysop LogFile  ");
  EXPECT_EQ(Cells(keys.before.at(7), 36, 4, 10), "ZIZAR.LOG ");
  SetNumber(settings, SlotOf(&ControlRecord::SectorCount), 5000);
  settings[kWandererPlanet.offset] = 0;
  // Without this the second run's screens would be appended and entries 8 and 9 would still be
  // those of the first run.
  keys.before.clear();
  for (int i = 0; i < 9; ++i) script().Extended(kScanDown);
  script().Plain(kKeyEsc);
  Run();
  EXPECT_EQ(Cells(keys.before.at(9), 36, 4, 4), "OFF ");
  EXPECT_EQ(Cells(keys.before.at(8), 36, 4, 5), "5000 ");
}

// One case of the navigation test: the codes are sent as extended keys starting from field 1, and
// shown_field is the field expected once the last of them has acted.
struct Navigation {
  const char* name;
  std::vector<int> scan_codes;
  int shown_field;
};

TEST_F(FieldScreenTest, CursorKeysMoveBetweenFields) {
  const Navigation cases[] = {
      {"up at field 1", {kScanUp}, 1},
      {"down", {kScanDown, kScanDown}, 3},
      {"down stops at 34", std::vector<int>(40, kScanDown), 34},
      {"home", {kScanDown, kScanDown, kScanDown, kScanHome}, 1},
      {"from 10 back to 9",
       {kScanDown, kScanDown, kScanDown, kScanDown, kScanDown, kScanDown, kScanDown, kScanDown,
        kScanDown, kScanUp},
       9},
      {"down to 34", std::vector<int>(33, kScanDown), 34},
      {"other keys only redraw",
       {kScanDown, kScanLeft, kScanRight, kScanEnd, kScanPageUp, kScanPageDown, kScanF1, 68},
       2},
  };
  WriteFile("KXEDIT.IBM", std::string(79, '=') + "\r\n");
  for (const Navigation& c : cases) {
    SCOPED_TRACE(c.name);
    for (int code : c.scan_codes) script().Extended(code);
    script().Plain(kKeyEsc);
    Run();
    const TextScreen& s = keys.before.back();
    EXPECT_EQ(s.RowText(6), "  Help " + std::to_string(c.shown_field));
    EXPECT_EQ(Cells(s, 3, 4, 30).substr(0, fields.field(c.shown_field).label.size()),
              fields.field(c.shown_field).label);
    // The title row says where the sysop is, and a shorter number leaves nothing of a longer.
    const std::string position = " field " + std::to_string(c.shown_field) + " of 34 ";
    EXPECT_EQ(s.RowText(1), std::string(78 - position.size(), '=') + position + "=");
    keys.before.clear();
  }
}

// A typo in the sysop log's name was taken without a word, and the run stopped every night.
TEST_F(FieldScreenTest, AFieldNamingAFileOrFolderThatIsNotThereIsToldWhenLeft) {
  std::remove("HVSTWDAT/ZIZAR.LOG");
  WriteFile("zizar.cfg.bak", "");
  for (int i = 0; i < 8; ++i) script().Extended(kScanDown);  // leaves 1 to 8
  script().Extended(kScanUp).Extended(kScanHome);            // leaves 9, then 8 once more
  script().Plain(kKeyEsc);
  Run();
  for (int k = 1; k <= 7; ++k) {
    EXPECT_EQ(keys.before.at(k).RowText(6), "  Help " + std::to_string(k + 1)) << "left " << k;
  }
  const TextScreen& left = keys.before.at(8);
  EXPECT_EQ(left.RowText(6), "  Not found: ./HVSTWDAT/ZIZAR.LOG.");
  EXPECT_NE(left.RowText(7).find("the sysop log (Path to Tradewars Data + this name)"),
            std::string::npos);
  EXPECT_EQ(Cells(left, 3, 4, 25), "Number Of Sectors In Game");
  EXPECT_EQ(keys.before.at(9).RowText(6), "  Help 8");  // leaving 9 notes nothing
  EXPECT_EQ(keys.before.at(10).RowText(6), "  Not found: ./HVSTWDAT/ZIZAR.LOG.");
  EXPECT_EQ(GetText(settings, kSysopLog), "ZIZAR.LOG");  // kept as typed
}

TEST_F(FieldScreenTest, AFolderFieldNamingNoFolderIsToldAndNamesAreMatchedWithoutCase) {
  SetText(settings, SlotOf(&ControlRecord::SettingsFileName), "zizar.CFG");
  SetText(settings, SlotOf(&ControlRecord::DataPath), ".\\ZIZAR.CFG\\");
  script().Extended(kScanDown).Extended(kScanDown).Extended(kScanDown);  // leaves 1, 2, 3
  script().Extended(kScanDown).Plain(kKeyEsc);                           // leaves 4
  Run();
  EXPECT_EQ(keys.before.at(2).RowText(6), "  Help 3");  // zizar.CFG is ZIZAR.CFG
  EXPECT_EQ(keys.before.at(4).RowText(6), "  Not found: ./ZIZAR.CFG/ is no folder.");
}

// A path without its separator ran into the file names, and every file under it was missing.
TEST_F(FieldScreenTest, AFolderWithoutItsSeparatorIsToldWhenLeft) {
  SetText(settings, SlotOf(&ControlRecord::DataPath), "HVSTWDAT");
  for (int i = 0; i < 4; ++i) script().Extended(kScanDown);  // leaves 1 to 4
  script().Plain(kKeyEsc);
  Run();
  EXPECT_EQ(keys.before.at(3).RowText(6), "  Help 4");
  EXPECT_EQ(keys.before.at(4).RowText(6),
            "  No separator at the end: HVSTWDAT runs into the file names, as");
  EXPECT_EQ(keys.before.at(4).RowText(7), "  HVSTWDATZIZAR.LOG.");
  EXPECT_EQ(GetText(settings, SlotOf(&ControlRecord::DataPath)), "HVSTWDAT");  // kept as typed
}

TEST_F(FieldScreenTest, PlainLettersDoNotMoveAndEscEndsAtOnce) {
  // 'H' and 'P' carry the codes of Home and Down, but only as an extended key's second code
  // do they move.
  script().Extended(kScanDown).Text({'H', 'P', 'x'}).Plain(kKeyEsc);
  Run();
  EXPECT_EQ(keys.before.back().RowText(6), "  Help 2");
}

TEST_F(FieldScreenTest, HelpSectionsAreReadAnewAndMissingOnesLeaveTheAreaBlank) {
  WriteFile("KXEDIT.TXT", NumberedHelp(2, 12));
  // Before the third key (Up, back to field 2) the help file changes.
  keys.on_read = [](int key) {
    // The text before the first ^ is the header, so "one" belongs to field 1 and the text after
    // the second ^ to field 2.
    if (key == 3) WriteFile("KXEDIT.TXT", "header\r\n^\r\none\r\n^\r\nnew help of two\r\n");
  };
  // Entries 0 to 3 show fields 1, 2, 3 and 2. The last move returns to a field already seen, which
  // tells a fresh read from a remembered section.
  script().Extended(kScanDown).Extended(kScanDown).Extended(kScanUp).Plain(kKeyEsc);
  Run();
  EXPECT_EQ(keys.before.at(1).RowText(17), "  line 2.12");  // twelve lines, rows 6 to 17
  // Field 2 filled these twelve rows just before, so blank rows prove that the help area is wiped
  // even when there is nothing to put in it.
  for (int row = 6; row <= 17; ++row) {
    EXPECT_EQ(keys.before.at(2).RowText(row), "") << "field 3 has no section, row " << row;
  }
  EXPECT_EQ(keys.before.at(1).RowText(6), "  Help 2");  // read before the file changed
  EXPECT_EQ(keys.before.at(3).RowText(6), "  new help of two");
  EXPECT_EQ(keys.before.at(3).RowText(7), "");
}

TEST_F(FieldScreenTest, EnterAndSpaceOpenTheLineEditorAndTheFieldIsShownAgain) {
  script().Plain(kKeyEnter).Plain(kKeyEsc);  // the line editor's Esc
  // The first Esc here leaves the line editor, the second one the field screen.
  script().Plain(kKeySpace).Plain(kKeyEsc).Plain(kKeyEsc);
  Run();
  // Field 1 has an input area of 12 cells and the name takes 10, so two fill characters follow
  // while the line editor is open. Entry 2 shows them gone again.
  EXPECT_EQ(Cells(keys.before.at(1), 36, 4, 12), "KXGAME.CFG\xB0\xB0");
  EXPECT_EQ(Cells(keys.before.at(2), 36, 4, 12), "KXGAME.CFG  ");
  EXPECT_EQ(Foreground(keys.before.at(2), 36, 4), kYellow);
  EXPECT_EQ(Background(keys.before.at(2), 36, 4), kBlue);
  EXPECT_EQ(Cells(keys.before.at(3), 36, 4, 12), "KXGAME.CFG\xB0\xB0");
}

TEST_F(FieldScreenTest, MissingScreenFileStopsBeforeTheScreenIsCleared) {
  RemoveFile(RealFileSystem(), "KXEDIT.IBM");
  screen.PutText(1, 1, "before");
  Editor editor = MakeEditor();
  EXPECT_THROW(RunEditorScreen(editor), DosError);
  EXPECT_EQ(screen.RowText(1), "before");
}

TEST_F(FieldScreenTest, MissingHelpFileStopsAfterTheBackgroundIsDrawn) {
  RemoveFile(RealFileSystem(), "KXEDIT.TXT");
  Editor editor = MakeEditor();
  EXPECT_THROW(RunEditorScreen(editor), DosError);
  EXPECT_EQ(screen.RowText(1), "Background row 1");
}

TEST_F(FieldScreenTest, EscSavesTheSettings) {
  SetNumber(settings, SlotOf(&ControlRecord::SectorCount), 1234);
  settings[kControlFileSize - 1] = 0xA5;  // a byte past the sysop log's name
  // One Esc is enough, as there is no KXGAME.CFG yet that the save could replace.
  script().Plain(kKeyEsc);
  Editor editor = MakeEditor();
  EditAndSave(editor);
  // The whole image is compared, so the last byte, set above, has to reach the file as well.
  EXPECT_EQ(ReadBytes("KXGAME.CFG"), std::vector<uint8_t>(settings.begin(), settings.end()));
}

TEST_F(FieldScreenTest, FailedSaveKeepsTheEditsAndReturnsToTheFieldScreen) {
  SetText(settings, kControlFileNameSlot, "NODIR\\X.CFG");
  SetNumber(settings, SlotOf(&ControlRecord::SectorCount), 1234);  // an edit that must survive
  // Esc fails; field 1 is changed to a name that works, and Esc saves.
  script().Plain(kKeyEsc);
  script().Plain(kKeyEnter);
  // NODIR\X.CFG has 11 characters, and one Backspace for each empties the input.
  for (int i = 0; i < 11; ++i) script().Plain(kKeyBackspace);
  script().Text({'G', 'O', 'O', 'D', '.', 'C', 'F', 'G'}).Plain(kKeyEnter).Plain(kKeyEsc);
  Editor editor = MakeEditor();
  EditAndSave(editor);
  // Esc was key 0, so entry 1 is the field screen started again after the failed save.
  const TextScreen& notice = keys.before.at(1);
  EXPECT_EQ(notice.RowText(6), "  The control file could not be saved; your changes are kept.");
  EXPECT_NE(notice.RowText(7).find("NODIR"), std::string::npos) << notice.RowText(7);
  EXPECT_EQ(Cells(notice, 3, 4, 17), "This Control File");
  // A failed save must not create the missing directory either.
  EXPECT_FALSE(Exists("NODIR"));
  const std::vector<uint8_t> saved = ReadBytes("GOOD.CFG");
  ASSERT_EQ(saved.size(), kControlFileSize);
  // The sector count is stored low byte first at offsets 358 and 359: 1234 is 0xD2 followed by
  // 0x04, and 0xD2 | 0x04 << 8 gives 1234 again.
  EXPECT_EQ(saved[358] | saved[359] << 8, 1234);
}

TEST_F(FieldScreenTest, ReadOnlyTargetIsRefusedAndLeftAlone) {
  WriteFile("KXGAME.CFG", "old");
  ASSERT_EQ(::chmod("KXGAME.CFG", 0444), 0);
  script().Plain(kKeyEsc).Plain(kKeyEsc);  // the file was not loaded: asked, then refused
  // Three Backspaces turn KXGAME.CFG into KXGAME. with its dot, and NEW completes a name that no
  // file has, so the last Esc saves without asking.
  script().Plain(kKeyEnter).Plain(kKeyBackspace).Plain(kKeyBackspace).Plain(kKeyBackspace);
  script().Text({'N', 'E', 'W'}).Plain(kKeyEnter).Plain(kKeyEsc);
  Editor editor = MakeEditor();
  EditAndSave(editor);
  // Entry 1 holds the question and entry 2 the refusal, with its reason on row 7.
  EXPECT_NE(keys.before.at(2).RowText(7).find("Runtime error 5"), std::string::npos)
      << keys.before.at(2).RowText(7);
  EXPECT_EQ(ReadFile("KXGAME.CFG"), "old");
  EXPECT_EQ(ReadFile("KXGAME.NEW").size(), kControlFileSize);
}

TEST_F(FieldScreenTest, EmptyFieldOneAsksForANameInsteadOfSaving) {
  script().Plain(kKeyEnter);
  for (int i = 0; i < 10; ++i) script().Plain(kKeyBackspace);
  script().Plain(kKeyEnter).Plain(kKeyEsc);  // field 1 is empty now
  script().Plain(kKeyEnter).Text({'A', '.', 'C', 'F', 'G'}).Plain(kKeyEnter).Plain(kKeyEsc);
  Editor editor = MakeEditor();
  EditAndSave(editor);
  // Enter is key 0, the ten Backspaces are 1 to 10, the second Enter is 11 and Esc is 12, so entry
  // 13 shows the answer to that Esc.
  const TextScreen& asked = keys.before.at(13);
  EXPECT_EQ(asked.RowText(6), "  The control file needs a name before it can be saved.");
  EXPECT_EQ(Foreground(asked, 3, 6), kYellow);
  EXPECT_EQ(ReadFile("A.CFG").size(), kControlFileSize);
  EXPECT_FALSE(Exists("KXGAME.CFG"));
}

// Esc on a screen started from the defaults replaced the sysop's control file without a word.
TEST_F(FieldScreenTest, EscAsksBeforeReplacingAFileThatWasNotLoaded) {
  WriteFile("KXGAME.CFG", "the sysop's own");
  keys.on_read = [](int key) {
    // on_read counts keys from 1. Keys 1 to 3 are Esc, Down and Esc, none of which may touch the
    // file; only key 4, the confirming Esc, writes it.
    if (key <= 3) {
      EXPECT_EQ(ReadFile("KXGAME.CFG"), "the sysop's own") << "key " << key;
    }
  };
  script().Plain(kKeyEsc).Extended(kScanDown);  // asked; any other key goes back
  script().Plain(kKeyEsc).Plain(kKeyEsc);       // asked again; the second Esc saves
  Editor editor = MakeEditor();
  EditAndSave(editor);
  const TextScreen& asked = keys.before.at(1);
  EXPECT_EQ(asked.RowText(6),
            "  KXGAME.CFG already exists, and these settings were not loaded from it.");
  EXPECT_EQ(Foreground(asked, 3, 6), kYellow);
  EXPECT_EQ(asked.RowText(7), "  Press Esc again to replace it with the settings shown.");
  EXPECT_EQ(Cells(asked, 3, 4, 17), "This Control File");
  // Down did no more than dismiss the question; had it also moved, Help 2 would stand here.
  EXPECT_EQ(keys.before.at(2).RowText(6), "  Help 1");  // back, on the same field
  EXPECT_EQ(Cells(keys.before.at(2), 3, 4, 17), "This Control File");
  EXPECT_EQ(ReadFile("KXGAME.CFG").size(), kControlFileSize);
}

// A typo in field 1 saved silently under the new name while cron went on using the old one.
TEST_F(FieldScreenTest, FieldOneChangedToAnotherFileAsksOnceWhetherItExistsOrNot) {
  WriteFile("OTHER.CFG", "other");
  auto retype = [this](std::initializer_list<int> name) {
    script().Plain(kKeyEnter);
    for (int i = 0; i < 12; ++i) script().Plain(kKeyBackspace);
    script().Text(name).Plain(kKeyEnter);
  };
  retype({'O', 'T', 'H', 'E', 'R', '.', 'C', 'F', 'G'});
  script().Plain(kKeyEsc).Plain('x');  // asked; back
  retype({'K', 'X', 'G', 'A', 'M', 'E', '.', 'G', 'F'});
  script().Plain(kKeyEsc).Plain(kKeyEsc);  // asked; the second Esc saves
  Editor editor = MakeEditor();
  editor.loaded_path = ResolveDosName(RealFileSystem(), "KXGAME.CFG");
  WriteFile("KXGAME.CFG", "loaded");
  keys.on_read = [](int key) {
    if (key == 50) {
      EXPECT_FALSE(FileExists(RealFileSystem(), "KXGAME.GF")) << "saved before the second Esc";
    }
  };
  EditAndSave(editor);
  const TextScreen& asked = keys.before.at(24);
  EXPECT_EQ(asked.RowText(6),
            "  OTHER.CFG already exists, and it is not the file these settings came from.");
  const TextScreen& asked_new = keys.before.at(49);
  EXPECT_EQ(asked_new.RowText(6),
            "  Save as KXGAME.GF, a new file? The loaded file was KXGAME.CFG.");
  EXPECT_EQ(asked_new.RowText(7), "  Esc again saves there.");
  EXPECT_EQ(keys.before.size(), 50u);
  EXPECT_EQ(ReadFile("OTHER.CFG"), "other");
  EXPECT_EQ(ReadFile("KXGAME.CFG"), "loaded");
  EXPECT_EQ(ReadFile("KXGAME.GF").size(), kControlFileSize);
}

TEST_F(FieldScreenTest, EscAsksBeforeASaveTakesTheFileFromItsOwner) {
  WriteFile("KXGAME.CFG", "loaded");
  script().Plain(kKeyEsc).Plain(kKeyEsc);
  Editor editor = MakeEditor();
  editor.loaded_path = ResolveDosName(RealFileSystem(), "KXGAME.CFG");
  editor.saver = {::geteuid() + 4242, {::getegid() + 4242}};
  keys.on_read = [](int key) {
    if (key == 2) {
      EXPECT_EQ(ReadFile("KXGAME.CFG"), "loaded") << "saved after one Esc";
    }
  };
  EditAndSave(editor);
  EXPECT_EQ(keys.before.at(1).RowText(6).rfind("  KXGAME.CFG belongs to ", 0), 0u)
      << keys.before.at(1).RowText(6);
  EXPECT_EQ(ReadFile("KXGAME.CFG").size(), kControlFileSize);
}

// The sysop edits for minutes; meanwhile a script (kxedit --set) changes the file. A save then
// put back the old values unasked.
TEST_F(FieldScreenTest, ASaveOverAFileChangedSinceTheLoadAsksFirst) {
  WriteFile("KXGAME.CFG", "loaded");
  script().Plain(kKeyEsc).Plain('x');      // asked; back
  script().Plain(kKeyEsc).Plain(kKeyEsc);  // asked again; the second Esc saves
  Editor editor = MakeEditor();
  editor.loaded_path = ResolveDosName(RealFileSystem(), "KXGAME.CFG");
  editor.loaded_as_read = FileAsItIs(RealFileSystem(), editor.loaded_path);
  keys.on_read = [](int key) {
    if (key == 1) WriteFile("KXGAME.CFG", "changed by a script");
    if (key == 4) {
      EXPECT_EQ(ReadFile("KXGAME.CFG"), "changed by a script") << "saved before the second Esc";
    }
  };
  EditAndSave(editor);
  EXPECT_EQ(keys.before.at(1).RowText(6),
            "  KXGAME.CFG was changed by another program since the editor read it.");
  EXPECT_EQ(keys.before.at(1).RowText(7),
            "  Press Esc again to replace it with the settings shown.");
  EXPECT_EQ(keys.before.size(), 4u);
  EXPECT_EQ(ReadFile("KXGAME.CFG").size(), kControlFileSize);
}

// Agreed to replace the file as the question found it, the save replaces only that: a change
// between the question and the second Esc is kept, and the sysop is asked again.
TEST_F(FieldScreenTest, AChangeAfterTheQuestionIsNotSavedOver) {
  WriteFile("KXGAME.CFG", "loaded");
  script().Plain(kKeyEsc).Plain(kKeyEsc);  // asked; Esc, but the file changed again meanwhile
  script().Plain(kKeyEsc).Plain(kKeyEsc);  // the notice, asked again; saved
  Editor editor = MakeEditor();
  editor.loaded_path = ResolveDosName(RealFileSystem(), "KXGAME.CFG");
  editor.loaded_as_read = FileAsItIs(RealFileSystem(), editor.loaded_path);
  keys.on_read = [](int key) {
    if (key == 1) WriteFile("KXGAME.CFG", "changed by a script");
    if (key == 2) WriteFile("KXGAME.CFG", "changed again, longer");
    if (key == 3) {
      EXPECT_EQ(ReadFile("KXGAME.CFG"), "changed again, longer");
    }
  };
  EditAndSave(editor);
  EXPECT_EQ(keys.before.at(2).RowText(6),
            "  The control file was not saved; your changes are kept.");
  EXPECT_EQ(keys.before.at(2).RowText(7),
            "  KXGAME.CFG was changed by another program just now and is left alone.");
  EXPECT_EQ(ReadFile("KXGAME.CFG").size(), kControlFileSize);
}

// The load's notices went to the console, where the full screen hid them at once.
TEST_F(FieldScreenTest, NoticesStayInTheHelpAreaUntilTheFirstKeyWhichStillActs) {
  script().Extended(kScanDown).Plain(kKeyEsc);
  Editor editor = MakeEditor();
  editor.notice = {"Cannot find Config file!", "A second line"};
  RunEditorScreen(editor);
  EXPECT_EQ(keys.before.at(0).RowText(6), "  Cannot find Config file!");
  EXPECT_EQ(keys.before.at(0).RowText(7), "  A second line");
  EXPECT_EQ(keys.before.at(0).RowText(8), "");
  // The Down that clears the notice also moves to field 2, unlike a key that turns down the
  // replace question.
  EXPECT_EQ(keys.before.at(1).RowText(6), "  Help 2");
  EXPECT_EQ(keys.before.at(1).RowText(7), "  line 2.2");
}

// A lower limit above its upper one was taken without a word; the run skips that randomiser.
TEST_F(FieldScreenTest, LimitsInTheWrongOrderAreToldWhenTheFieldIsLeft) {
  SetNumber(settings, {332, 2}, 3000);  // field 16, Colonist Regen: Lower Limit
  SetNumber(settings, {334, 2}, 2000);  // field 17, its upper limit
  for (int i = 0; i < 16; ++i) script().Extended(kScanDown);  // leaves 15, then 16
  script().Plain(kKeyEnter);                                  // field 17: 2000 becomes 4000
  for (int i = 0; i < 4; ++i) script().Plain(kKeyBackspace);
  script().Text({'4', '0', '0', '0'}).Plain(kKeyEnter);
  script().Plain(kKeyEnter).Plain(kKeyBackspace).Plain(kKeyEnter);  // 400: below again
  script().Plain(kKeyEsc);
  Run();
  // The 16 Downs are keys 0 to 15, so entry 16 is field 17 as the last of them left it: the
  // message about field 16 stands where Help 17 would be.
  const TextScreen& left = keys.before.at(16);
  EXPECT_EQ(Cells(left, 3, 4, 27), "Colonist Regen: Upper Limit");
  EXPECT_EQ(left.RowText(6),
            "  Colonist Regen: Lower Limit (3000) is above Colonist Regen: Upper Limit");
  // The message is too long for one row of the help area and continues on the next.
  EXPECT_EQ(left.RowText(7), "  (2000).");
  EXPECT_EQ(keys.before.at(15).RowText(6), "  Help 16");  // leaving 15 says nothing
  EXPECT_EQ(keys.before.at(26).RowText(6), "  Help 17");  // 4000: in order
  // The second edit takes keys 26 to 28, so entry 29 follows it. 400 lies within field 17's own
  // range of 2 to 32000 and is accepted; only its order against 3000 is wrong.
  EXPECT_NE(keys.before.at(29).RowText(6).find("(3000) is above"), std::string::npos)
      << keys.before.at(29).RowText(6);
  EXPECT_EQ(GetNumber(settings, {334, 2}), 400);  // stored all the same
}

}  // namespace
}  // namespace kx::test
