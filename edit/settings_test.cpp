#include "edit/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "common/dos_error.h"
#include "common/staged_file.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

void PutText(std::vector<uint8_t>& image, size_t offset, const std::string& text) {
  image[offset] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) image[offset + 1 + i] = static_cast<uint8_t>(text[i]);
}
void PutNumber(std::vector<uint8_t>& image, size_t offset, int value) {
  image[offset] = static_cast<uint8_t>(value & 0xFF);
  image[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// The defaults as a new control file holds them, laid out by hand from the field offsets.
std::vector<uint8_t> DefaultFile() {
  std::vector<uint8_t> f(430, 0);
  PutText(f, 0, "HVSTWSEC.D8A");
  PutText(f, 30, "HVSTWPLN.DAT");
  PutText(f, 60, "ZIZAR.CFG");
  PutText(f, 80, "C:\\BBSV6\\");
  PutText(f, 180, "C:\\BBSV6\\HVSTWDAT\\");
  PutText(f, 280, "HVSTWUSR.LOG");
  f[300] = 0;  // wanderer planet
  f[301] = 1;  // black hole
  PutText(f, 302, "KXBLK.SEC");
  f[322] = 1;  // worm hole
  PutNumber(f, 323, 93);
  PutNumber(f, 325, 0);
  f[327] = 0;  // PermaWarps
  PutNumber(f, 328, 1000);
  PutNumber(f, 330, 1300);
  PutNumber(f, 332, 1200);
  PutNumber(f, 334, 5000);
  f[336] = 1;  // colonists
  f[337] = 1;  // turns
  f[338] = 1;  // port regeneration
  f[339] = 0;  // planets
  f[340] = 0;  // photon
  f[341] = 1;  // NavHaz
  PutNumber(f, 342, 4);
  PutNumber(f, 344, 23);
  PutNumber(f, 346, 0);
  PutNumber(f, 348, 5);
  PutNumber(f, 350, 0);
  PutNumber(f, 352, 60);
  PutNumber(f, 354, 5);
  PutNumber(f, 356, 25);
  PutNumber(f, 358, 5000);
  PutText(f, 390, "KXGAME.CFG");
  PutText(f, 410, "ZIZAR.LOG");
  return f;
}

std::vector<uint8_t> Saved(const ControlImage& image) {
  return std::vector<uint8_t>(image.begin(), image.end());
}

using Notices = std::vector<std::string>;

TEST(LoadSettingsTest, WithoutAFileTheDefaultsAreSavedByteForByteToKXGAME) {
  ScratchDir dir;
  const LoadedSettings loaded = LoadSettings({});
  EXPECT_EQ(loaded.notices, (Notices{"No Config file specified!", "Cannot find Config file!"}));
  SaveSettings(loaded.settings);
  EXPECT_EQ(ReadBytes("KXGAME.CFG"), DefaultFile());
  EXPECT_TRUE(StagedFile::LeftoversOf("KXGAME.CFG").empty());
}

TEST(LoadSettingsTest, TwoParametersAreTreatedLikeNone) {
  ScratchDir dir;
  std::vector<uint8_t> file = DefaultFile();
  PutNumber(file, 358, 1000);
  WriteBytes("gamew.cfg", file);  // found without regard to case
  const LoadedSettings loaded = LoadSettings({"A.CFG", "B.CFG"});
  EXPECT_EQ(loaded.notices, Notices{"No Config file specified!"});
  EXPECT_EQ(Saved(loaded.settings), file);
}

TEST(LoadSettingsTest, AMissingFileIsNamedOnceAndTheDefaultsStay) {
  ScratchDir dir;
  const LoadedSettings loaded = LoadSettings({"MISSING.CFG"});
  EXPECT_EQ(loaded.notices, Notices{"Cannot find Config file!"});
  EXPECT_EQ(Saved(loaded.settings), DefaultFile());
}

TEST(LoadSettingsTest, ALoadedFileIsSavedUnderTheNameInItsFieldOne) {
  ScratchDir dir;
  std::vector<uint8_t> file(430);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + 3);
  PutText(file, 390, "OTHER.CFG");
  PutText(file, 60, "ab");  // leftovers past the text are carried through as well
  for (size_t i = 360; i < 390; ++i) file[i] = static_cast<uint8_t>(0xF0 ^ i);  // reserved
  WriteBytes("FIRST.CFG", file);
  const LoadedSettings loaded = LoadSettings({"first.cfg"});
  EXPECT_TRUE(loaded.notices.empty());
  SaveSettings(loaded.settings);
  EXPECT_EQ(ReadBytes("OTHER.CFG"), file);
  EXPECT_EQ(ReadBytes("FIRST.CFG"), file);
}

TEST(LoadSettingsTest, AShortFileKeepsTheDefaultsPastItsEnd) {
  ScratchDir dir;
  std::vector<uint8_t> file = DefaultFile();
  file.resize(324);
  PutText(file, 0, "SHORT.D8A");
  file[323] = 0x10;  // the low byte of the worm-hole sector; its high byte is past the end
  WriteBytes("SHORT.CFG", file);
  const ControlImage settings = LoadSettings({"SHORT.CFG"}).settings;
  std::vector<uint8_t> expected = DefaultFile();
  PutText(expected, 0, "SHORT.D8A");
  expected[323] = 0x10;  // 93 is 0x005D: the high byte 0 stays
  EXPECT_EQ(Saved(settings), expected);
  EXPECT_EQ(GetNumber(settings, {323, 2}), 16);
}

TEST(LoadSettingsTest, ALongerFileGivesItsFirstRecord) {
  ScratchDir dir;
  std::vector<uint8_t> file = DefaultFile();
  PutNumber(file, 358, 777);
  std::vector<uint8_t> longer = file;
  longer.resize(600, 0xEE);
  WriteBytes("LONG.CFG", longer);
  EXPECT_EQ(Saved(LoadSettings({"LONG.CFG"}).settings), file);
}

// A FIFO under the control file's name held the editor up before its screen, for ever.
TEST(LoadSettingsTest, OnlyARegularFileIsLoadedAndTheOpenNeverWaits) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo("PIPE.CFG", 0600), 0);
  MakeDirectory("DIR.CFG");
  for (const char* name : {"PIPE.CFG", "DIR.CFG", "MISSING.CFG"}) {
    const LoadedSettings loaded = LoadSettings({name});
    EXPECT_EQ(loaded.notices, Notices{"Cannot find Config file!"}) << name;
    EXPECT_EQ(loaded.loaded_path, "") << name;
    EXPECT_EQ(Saved(loaded.settings), DefaultFile()) << name;
  }
  WriteBytes("REAL.CFG", DefaultFile());
  EXPECT_EQ(LoadSettings({"real.cfg"}).loaded_path, "REAL.CFG");
}

TEST(LoadSettingsTest, TheNoticesForTheFieldScreenSayWhatWasAndWasNotLoaded) {
  ScratchDir dir;
  EXPECT_EQ(ScreenNotice(LoadSettings({"MISSPELT.CFG"})),
            (Notices{"Cannot find Config file!",
                     "Not loaded: MISSPELT.CFG is missing, or not a regular file that can be "
                     "read and written.",
                     "The fields show the defaults. Esc saves them as KXGAME.CFG (field 1); "
                     "Ctrl-C leaves without saving."}));
  WriteBytes("GAMEW.CFG", DefaultFile());
  EXPECT_EQ(ScreenNotice(LoadSettings({})),
            (Notices{"No Config file specified!", "Loaded GAMEW.CFG."}));
  EXPECT_EQ(ScreenNotice(LoadSettings({"GAMEW.CFG"})), Notices{});
  // A name with control characters cannot move the cursor of the screen.
  EXPECT_NE(ScreenNotice(LoadSettings({"A\nB"}))[1].find("A\\x0AB"), std::string::npos);
}

TEST(SaveSettingsTest, ASaveReplacesAnotherFileOnlyWhenItWouldOverwriteOneNotLoaded) {
  ScratchDir dir;
  WriteBytes("KXGAME.CFG", DefaultFile());
  WriteBytes("OTHER.CFG", DefaultFile());
  ASSERT_EQ(::symlink("KXGAME.CFG", "LINK.CFG"), 0);
  ControlImage settings = DefaultSettings();  // field 1: KXGAME.CFG
  struct Case {
    const char* field_one;
    const char* loaded_path;
    bool replaces;
  };
  const Case cases[] = {
      {"KXGAME.CFG", "", true},             // defaults over an existing file
      {"NEW.CFG", "", false},               // defaults to a new file
      {"KXGAME.CFG", "KXGAME.CFG", false},  // saved back where it came from
      {"kxgame.cfg", "KXGAME.CFG", false},  // the same file by another case
      {"LINK.CFG", "KXGAME.CFG", false},    // the same file through a link
      {"OTHER.CFG", "KXGAME.CFG", true},    // field 1 changed to another existing file
      {"NEW.CFG", "KXGAME.CFG", false},     // changed to a new file
      {"", "", false},                      // no name: the save asks for one
  };
  for (const Case& c : cases) {
    SetText(settings, kControlFileNameSlot, c.field_one);
    EXPECT_EQ(SaveReplacesAnotherFile(settings, c.loaded_path, "KXGAME.CFG"), c.replaces)
        << c.field_one << " loaded from " << c.loaded_path;
  }
  // A file loaded under one name whose field 1 names another is saved there, as before.
  SetText(settings, kControlFileNameSlot, "OTHER.CFG");
  EXPECT_FALSE(SaveReplacesAnotherFile(settings, "KXGAME.CFG", "OTHER.CFG"));
}

TEST(SaveSettingsTest, AFailedSaveLeavesTheTargetAsItWas) {
  ScratchDir dir;
  ControlImage settings = DefaultSettings();
  SetText(settings, kControlFileNameSlot, "NODIR/X.CFG");
  EXPECT_THROW(SaveSettings(settings), DosError);
  EXPECT_FALSE(Exists("NODIR"));

  WriteFile("KXGAME.CFG", "old content");
  ASSERT_EQ(::chmod("KXGAME.CFG", 0444), 0);
  SetText(settings, kControlFileNameSlot, "kxgame.cfg");
  try {
    SaveSettings(settings);
    FAIL() << "a read-only control file was replaced";
  } catch (const DosError& error) {
    EXPECT_EQ(error.code(), kAccessDenied);
  }
  EXPECT_EQ(ReadFile("KXGAME.CFG"), "old content");
  EXPECT_TRUE(StagedFile::LeftoversOf("KXGAME.CFG").empty());
}

TEST(SaveSettingsTest, AnExistingFileIsReplacedWholeUnderItsStoredCase) {
  ScratchDir dir;
  WriteFile("KxGame.Cfg", std::string(1000, 'x'));
  SaveSettings(DefaultSettings());
  EXPECT_EQ(ReadBytes("KxGame.Cfg"), DefaultFile());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

}  // namespace
}  // namespace kx::test
