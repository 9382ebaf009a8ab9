#include "edit/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "files/content_hash.h"
#include "files/dos_error.h"
#include "files/staged_file.h"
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
  PutText(f, 80, "./");
  PutText(f, 180, "./HVSTWDAT/");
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

// A file that a load case finds on the disk.
struct DiskFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

struct LoadCase {
  const char* name;
  std::vector<DiskFile> files;  // on the disk before the load
  std::vector<std::string> parameters;
  Notices notices;
  std::vector<uint8_t> settings;  // what the load gives
  std::string saved_as;           // the name field 1 holds, under which the save writes them
};

std::vector<LoadCase> LoadCases() {
  std::vector<LoadCase> cases;
  cases.push_back({"no parameter and no GAMEW.CFG: the defaults",
                   {},
                   {},
                   {"No Config file specified!", "Cannot find Config file!"},
                   DefaultFile(),
                   "KXGAME.CFG"});

  std::vector<uint8_t> gamew = DefaultFile();
  PutNumber(gamew, 358, 1000);
  cases.push_back(
      {"two parameters are treated like none; GAMEW.CFG is found without regard to case",
       {{"gamew.cfg", gamew}},
       {"A.CFG", "B.CFG"},
       {"No Config file specified!"},
       gamew,
       "KXGAME.CFG"});

  cases.push_back({"a missing file is named once and the defaults stay",
                   {},
                   {"MISSING.CFG"},
                   {"Cannot find Config file!"},
                   DefaultFile(),
                   "KXGAME.CFG"});

  std::vector<uint8_t> first(430);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 7 + 3);
  PutText(first, 390, "OTHER.CFG");
  PutText(first, 60, "ab");  // leftovers past the text are carried through as well
  for (size_t i = 360; i < 390; ++i) first[i] = static_cast<uint8_t>(0xF0 ^ i);  // reserved
  cases.push_back({"a loaded file is saved under the name in its field 1, every byte kept",
                   {{"FIRST.CFG", first}},
                   {"first.cfg"},
                   {},
                   first,
                   "OTHER.CFG"});

  std::vector<uint8_t> short_file = DefaultFile();
  short_file.resize(324);
  PutText(short_file, 0, "SHORT.D8A");
  short_file[323] = 0x10;  // the low byte of the worm-hole sector; its high byte is past the end
  std::vector<uint8_t> short_loaded = DefaultFile();
  PutText(short_loaded, 0, "SHORT.D8A");
  short_loaded[323] = 0x10;  // 93 is 0x005D: the high byte 0 stays, and the sector reads 16
  cases.push_back({"a short file keeps the defaults past its end",
                   {{"SHORT.CFG", short_file}},
                   {"SHORT.CFG"},
                   {},
                   short_loaded,
                   "KXGAME.CFG"});

  std::vector<uint8_t> record = DefaultFile();
  PutNumber(record, 358, 777);
  std::vector<uint8_t> longer = record;
  longer.resize(600, 0xEE);
  cases.push_back({"a longer file gives its first record",
                   {{"LONG.CFG", longer}},
                   {"LONG.CFG"},
                   {},
                   record,
                   "KXGAME.CFG"});
  return cases;
}

TEST(LoadSettingsTest, EachCaseLoadsItsSettingsAndSavesThemByteForByte) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const DiskFile& file : c.files) WriteBytes(file.name, file.bytes);
    const LoadedSettings loaded = LoadSettings(RealFileSystem(), c.parameters);
    EXPECT_EQ(loaded.notices, c.notices);
    EXPECT_EQ(Saved(loaded.settings), c.settings);

    SaveSettings(RealFileSystem(), loaded.settings);
    EXPECT_EQ(ReadBytes(c.saved_as), c.settings);
    EXPECT_TRUE(StagedFile::LeftoversOf(RealFileSystem(), c.saved_as).empty());
    for (const DiskFile& file : c.files) {
      EXPECT_EQ(ReadBytes(file.name), file.bytes) << "the save changed " << file.name;
    }
  }
}

// A FIFO under the control file's name held the editor up before its screen, for ever.
TEST(LoadSettingsTest, OnlyARegularFileIsLoadedAndTheOpenNeverWaits) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo("PIPE.CFG", 0600), 0);
  MakeDirectory("DIR.CFG");
  for (const char* name : {"PIPE.CFG", "DIR.CFG", "MISSING.CFG"}) {
    const LoadedSettings loaded = LoadSettings(RealFileSystem(), {name});
    EXPECT_EQ(loaded.notices, Notices{"Cannot find Config file!"}) << name;
    EXPECT_EQ(loaded.loaded_path, "") << name;
    EXPECT_EQ(Saved(loaded.settings), DefaultFile()) << name;
  }
  WriteBytes("REAL.CFG", DefaultFile());
  EXPECT_EQ(LoadSettings(RealFileSystem(), {"real.cfg"}).loaded_path, "REAL.CFG");
}

// The file as read is all of it, past the record too: a copy of it (another inode, as after
// cp -a) is still the file as read, a change past the record is not.
TEST(LoadSettingsTest, TheFileAsReadIsTheWholeFile) {
  ScratchDir dir;
  std::vector<uint8_t> longer = DefaultFile();
  longer.insert(longer.end(), {'X', 'Y'});
  WriteBytes("LONG.CFG", longer);
  const LoadedSettings loaded = LoadSettings(RealFileSystem(), {"LONG.CFG"});
  ASSERT_TRUE(loaded.as_read);
  EXPECT_EQ(loaded.as_read->content, FingerprintOf(longer));
  WriteBytes("COPY.CFG", longer);
  std::filesystem::rename("COPY.CFG", "LONG.CFG");
  EXPECT_TRUE(StillAsRead(RealFileSystem(), "LONG.CFG", loaded.as_read));
  longer.back() = 'Z';
  WriteBytes("COPY.CFG", longer);
  std::filesystem::rename("COPY.CFG", "LONG.CFG");
  EXPECT_FALSE(StillAsRead(RealFileSystem(), "LONG.CFG", loaded.as_read));
}

TEST(LoadSettingsTest, TheNoticesForTheFieldScreenSayWhatWasAndWasNotLoaded) {
  ScratchDir dir;
  EXPECT_EQ(ScreenNotice(LoadSettings(RealFileSystem(), {"MISSPELT.CFG"})),
            (Notices{"Cannot find Config file!",
                     "Not loaded: MISSPELT.CFG is missing, or not a regular file that can be "
                     "read and written.",
                     "The fields show the defaults. Esc saves them as KXGAME.CFG (field 1); "
                     "Ctrl-C leaves without saving."}));
  WriteBytes("GAMEW.CFG", DefaultFile());
  EXPECT_EQ(ScreenNotice(LoadSettings(RealFileSystem(), {})),
            (Notices{"No Config file specified!", "Loaded GAMEW.CFG."}));
  EXPECT_EQ(ScreenNotice(LoadSettings(RealFileSystem(), {"GAMEW.CFG"})), Notices{});
  // A name with control characters cannot move the cursor of the screen.
  EXPECT_NE(ScreenNotice(LoadSettings(RealFileSystem(), {"A\nB"}))[1].find("A\\x0AB"),
            std::string::npos);
}

TEST(SaveSettingsTest, WhereASaveGoesSeenFromTheLoadedFile) {
  ScratchDir dir;
  WriteBytes("KXGAME.CFG", DefaultFile());
  WriteBytes("OTHER.CFG", DefaultFile());
  ASSERT_EQ(::symlink("KXGAME.CFG", "LINK.CFG"), 0);
  ControlImage settings = DefaultSettings();  // field 1: KXGAME.CFG
  struct Case {
    const char* field_one;
    const char* loaded_path;
    SaveTarget goes;
  };
  const Case cases[] = {
      {"KXGAME.CFG", "", SaveTarget::kAnotherFile},           // defaults over an existing file
      {"NEW.CFG", "", SaveTarget::kNewFile},                  // defaults to a new file
      {"KXGAME.CFG", "KXGAME.CFG", SaveTarget::kLoadedFile},  // back where it came from
      {"kxgame.cfg", "KXGAME.CFG", SaveTarget::kLoadedFile},  // the same file by another case
      {"LINK.CFG", "KXGAME.CFG", SaveTarget::kLoadedFile},    // the same file through a link
      {"OTHER.CFG", "KXGAME.CFG", SaveTarget::kAnotherFile},  // another existing file
      // A copy edited under its own name whose field 1 still names the original: the save
      // went silently over the original.
      {"KXGAME.CFG", "OTHER.CFG", SaveTarget::kAnotherFile},
      {"NEW.CFG", "KXGAME.CFG", SaveTarget::kNewFile},  // a typo in field 1
  };
  for (const Case& c : cases) {
    SetText(settings, kControlFileNameSlot, c.field_one);
    EXPECT_EQ(WhereSaveGoes(RealFileSystem(), settings, c.loaded_path), c.goes)
        << c.field_one << " loaded from " << c.loaded_path;
  }
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// kxedit as root left the control file of the BBS user's tree to root, and the nightly run as
// that user could no longer open it.
TEST(SaveSettingsTest, RootKeepsTheOwnerGroupAndModeOfTheFileAndANewFileTakesTheFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  ScratchDir dir;
  MakeDirectory("tree");
  ASSERT_EQ(::chown("tree", 4242, 4243), 0);
  WriteBytes("tree/KXGAME.CFG", DefaultFile());
  ASSERT_EQ(::chown("tree/KXGAME.CFG", 4242, 4244), 0);
  ASSERT_EQ(::chmod("tree/KXGAME.CFG", 0640), 0);
  ControlImage settings = DefaultSettings();
  SetText(settings, kControlFileNameSlot, "tree/KXGAME.CFG");
  SaveSettings(RealFileSystem(), settings);
  struct stat st = StatOf("tree/KXGAME.CFG");
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4244u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kControlFileSize));

  SetText(settings, kControlFileNameSlot, "tree/NEW.CFG");  // new, in the user's folder
  SaveSettings(RealFileSystem(), settings);
  st = StatOf("tree/NEW.CFG");
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4243u);
  SetText(settings, kControlFileNameSlot, "MINE.CFG");  // new, in root's own folder
  SaveSettings(RealFileSystem(), settings);
  EXPECT_EQ(StatOf("MINE.CFG").st_uid, 0u);
}

TEST(SaveSettingsTest, ASaveByAnotherUserSaysWhatItTakesFromTheFile) {
  ScratchDir dir;
  WriteBytes("KXGAME.CFG", DefaultFile());
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown("KXGAME.CFG", 4242, 4243), 0);  // not root's own
  }
  const struct stat st = StatOf("KXGAME.CFG");
  const ControlImage settings = DefaultSettings();  // field 1: KXGAME.CFG
  const uid_t other = st.st_uid + 4242;
  const gid_t other_group = st.st_gid + 4242;
  struct Case {
    Saver saver;
    const char* lost;  // what the sentence says the file loses, null when nothing
  };
  const Case cases[] = {
      {{0, {other_group}}, nullptr},                      // root keeps owner and group
      {{st.st_uid, {other_group, st.st_gid}}, nullptr},   // the owner, in the group
      {{st.st_uid, {other_group}}, "belongs to group "},  // the owner, not in the group
      {{other, {st.st_gid}}, "belongs to "},              // another user
  };
  for (const Case& c : cases) {
    const std::string said = OwnerLostBySave(RealFileSystem(), settings, c.saver);
    if (c.lost == nullptr) {
      EXPECT_EQ(said, "") << c.saver.user;
    } else {
      EXPECT_EQ(said.rfind(std::string("KXGAME.CFG ") + c.lost, 0), 0u) << said;
      EXPECT_NE(said.find("the new file would belong to"), std::string::npos) << said;
    }
  }
  SetText(const_cast<ControlImage&>(settings), kControlFileNameSlot, "NEW.CFG");
  EXPECT_EQ(OwnerLostBySave(RealFileSystem(), settings, {other, {other_group}}),
            "");  // no file to take
}

TEST(SaveSettingsTest, AFailedSaveLeavesTheTargetAsItWas) {
  ScratchDir dir;
  ControlImage settings = DefaultSettings();
  SetText(settings, kControlFileNameSlot, "NODIR/X.CFG");
  EXPECT_THROW(SaveSettings(RealFileSystem(), settings), DosError);
  EXPECT_FALSE(Exists("NODIR"));

  WriteFile("KXGAME.CFG", "old content");
  ASSERT_EQ(::chmod("KXGAME.CFG", 0444), 0);
  SetText(settings, kControlFileNameSlot, "kxgame.cfg");
  // A read-only control file is not replaced.
  test::ExpectDosError(kAccessDenied, [&] { SaveSettings(RealFileSystem(), settings); });
  EXPECT_EQ(ReadFile("KXGAME.CFG"), "old content");
  EXPECT_TRUE(StagedFile::LeftoversOf(RealFileSystem(), "KXGAME.CFG").empty());
}

TEST(SaveSettingsTest, AnExistingFileIsReplacedWholeUnderItsStoredCase) {
  ScratchDir dir;
  WriteFile("KxGame.Cfg", std::string(1000, 'x'));
  SaveSettings(RealFileSystem(), DefaultSettings());
  EXPECT_EQ(ReadBytes("KxGame.Cfg"), DefaultFile());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

}  // namespace
}  // namespace kx::test
