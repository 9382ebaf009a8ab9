// kxedit --print and --set: every field printed and set back byte for byte, values checked as the
// editor checks them, and the file on the disk changed only by a whole, accepted command.
#include "edit/control_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "edit/field_table.h"
#include "edit/script_commands.h"
#include "edit/settings.h"
#include "files/dos_error.h"
#include "files/file_system.h"
#include "files/staged_file.h"
#include "format/control_record.h"
#include "tests/faulty_file_system.h"
#include "tests/test_support.h"

namespace kx {
namespace {

using test::ReadBytes;
using test::WriteBytes;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a command wrote on a stream, kept in memory.
class Captured {
 public:
  Captured() : stream_(::open_memstream(&buffer_, &size_)) {}
  ~Captured() {
    std::fclose(stream_);
    std::free(buffer_);
  }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  std::FILE* stream() { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* stream_;
};

// A control image in which every field differs from the defaults and that the editor itself
// could have written: every value within its field's width and range.
ControlImage EveryFieldChanged() {
  ControlRecord r = DefaultControlRecord();
  r.SectorFileName = "SECTORS.DAT";
  r.PlanetFileName = "PLANETS.DAT";
  r.SettingsFileName = "GAME.CFG";
  r.BbsPath = "/srv/bbs/";
  r.DataPath = "..\\DATA\\";
  r.UserLogName = "PLAYERS.LOG";
  r.WandererPlanetOn = 1;
  r.BlackHoleOn = 0;
  r.BlackHoleFileName = "HOLE.SEC";
  r.WormHoleOn = 0;
  r.WormHoleSector = 4999;
  r.RewarpCount = 100;
  r.PermaWarpsOn = 1;
  r.TurnsLow = 1;
  r.TurnsHigh = 5000;
  r.ColonistLow = 32000;
  r.ColonistHigh = 2;
  r.ColonistOn = 0;
  r.TurnsOn = 0;
  r.PortRegenOn = 0;
  r.PlanetsOn = 1;
  r.PhotonOn = 1;
  r.NavHazOn = 0;
  r.PortRegenLow = 30;
  r.PortRegenHigh = 2;
  r.PlanetsLow = 10;
  r.PlanetsHigh = 2;
  r.PhotonLow = 60;
  r.PhotonHigh = 0;
  r.NavHazLow = 100;
  r.NavHazHigh = 0;
  r.SectorCount = 100;
  r.Reserved[0] = 0x4B;
  r.Reserved[29] = 0xFF;
  r.ControlFileName = "NIGHT.CFG";
  r.SysopLogName = "\x81\x9C\xE1.LOG";  // code page 437 letters beyond ASCII
  return EncodeControlRecord(r);
}

// A file no editor writes: flag bytes of 2 and 255, numbers outside every range, texts longer
// than their input width, with control bytes and byte 0 in them, and leftovers past each text.
ControlImage OddFile() {
  ControlImage image = EveryFieldChanged();
  for (size_t i = 0; i < image.size(); ++i) {
    if (i % 7 == 3) image[i] = static_cast<uint8_t>(i * 37);
  }
  image[300] = 2;
  image[301] = 255;
  SetNumber(image, SlotOf(&ControlRecord::TurnsLow), -32768);
  SetNumber(image, SlotOf(&ControlRecord::SectorCount), 32767);
  SetText(image, SlotOf(&ControlRecord::BbsPath), std::string("C:\\\x01\x1b[2J\0x\x7f\xff", 12));
  SetText(image, SlotOf(&ControlRecord::SysopLogName), "NINETEEN.CHARS.LONG");
  return image;
}

TEST(ControlScriptTest, PrintedLinesSetBackGiveTheSameBytes) {
  const FieldTable fields = BuildFieldTable();
  // Values the editor takes are set back into any file; the rest only into the file that holds
  // them (a copy of it), as --print then --set on that copy does.
  struct Case {
    const char* what;
    ControlImage image;
    ControlImage set_into;
  };
  for (const Case& c : {Case{"the defaults into their copy", DefaultSettings(), DefaultSettings()},
                        Case{"every field changed", EveryFieldChanged(), DefaultSettings()},
                        Case{"an odd file into its copy", OddFile(), OddFile()}}) {
    SCOPED_TRACE(c.what);
    const std::string printed = PrintSettings(c.image);
    ControlImage image = c.set_into;
    EXPECT_EQ(SetSettings(image, fields, Lines(printed)), "");
    EXPECT_EQ(image, c.image);
    EXPECT_EQ(PrintSettings(image), printed);
  }
  // Nothing from the file reaches a terminal as a raw control byte; on a terminal that takes no
  // UTF-8, whose bytes 128 to 159 would act as controls there, nothing beyond ASCII either.
  for (const char c : PrintSettings(OddFile())) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 32 || byte == '\n') << static_cast<int>(byte);
  }
  const std::string ascii = PrintSettings(OddFile(), TextForm::kAsciiLookAlike);
  for (const char c : ascii) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE((byte >= 32 && byte < 127) || byte == '\n') << static_cast<int>(byte);
  }
  EXPECT_EQ(Lines(ascii).size(), Lines(PrintSettings(OddFile())).size());
}

TEST(ControlScriptTest, EveryFieldIsPrintedOnceUnderItsMemberName) {
  const std::vector<std::string> lines = Lines(PrintSettings(DefaultSettings()));
  ASSERT_EQ(lines.size(), kControlFields.size());  // the defaults leave nothing past a text
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, lines[i].find('=')), kControlFields[i].name);
  }
  const std::string printed = PrintSettings(OddFile());
  for (const char* line : {"WandererPlanetOn=2\n", "BlackHoleOn=255\n", "WormHoleOn=off\n",
                           "PermaWarpsOn=on\n", "TurnsLow=-32768\n", "SectorCount=32767\n",
                           "SysopLogName=NINETEEN.CHARS.LONG\n", "BbsPath=C:\\☺←[2J␀x⌂\u00a0\n"}) {
    EXPECT_NE(printed.find(line), std::string::npos) << line;
  }
  EXPECT_NE(PrintSettings(EveryFieldChanged()).find("SysopLogName=ü£ß.LOG\n"), std::string::npos);
}

TEST(ControlScriptTest, ValuesAreTakenInTheFormsAPersonWrites) {
  const FieldTable fields = BuildFieldTable();
  struct Case {
    const char* assignment;
    SettingRef slot;
    int expected;  // the flag byte or the number
  };
  const SettingRef turns_on = SlotOf(&ControlRecord::TurnsOn);
  const SettingRef turns_low = SlotOf(&ControlRecord::TurnsLow);
  for (const Case& c : {Case{"TurnsOn=ON", turns_on, 1}, Case{"TurnsOn=Off", turns_on, 0},
                        Case{"TurnsOn=1", turns_on, 1}, Case{"TurnsOn=0", turns_on, 0},
                        Case{"TurnsLow=0005", turns_low, 5},
                        Case{"ColonistLow=01500", SlotOf(&ControlRecord::ColonistLow), 1500},
                        Case{"TurnsLow=5000", turns_low, 5000},
                        // The default 0 lies below the legal range and is taken as it stands.
                        Case{"PlanetsLow=0", SlotOf(&ControlRecord::PlanetsLow), 0},
                        Case{"NavHazHigh=100", SlotOf(&ControlRecord::NavHazHigh), 100}}) {
    ControlImage image = DefaultSettings();
    image[turns_on.offset] = 7;
    EXPECT_EQ(SetSettings(image, fields, {c.assignment}), "") << c.assignment;
    EXPECT_EQ(c.slot.size == 1 ? image[c.slot.offset] : GetNumber(image, c.slot), c.expected)
        << c.assignment;
  }
  // A text that is set leaves nothing of a longer one past it; a later assignment wins.
  ControlImage image = DefaultSettings();
  ASSERT_EQ(SetSettings(image, fields, {"SectorFileName=X", "SectorFileName=SECT.DAT"}), "");
  const SettingRef sector = SlotOf(&ControlRecord::SectorFileName);
  EXPECT_EQ(GetText(image, sector), "SECT.DAT");
  for (int i = 9; i < 30; ++i) EXPECT_EQ(image[sector.offset + i], 0) << i;
  // A text as long as the editor's field takes.
  ASSERT_EQ(SetSettings(image, fields, {"SectorFileName=TWELVE.CHARS"}), "");
  EXPECT_EQ(GetText(image, sector), "TWELVE.CHARS");
  ASSERT_EQ(SetSettings(image, fields, {"SectorFileName=", "ControlFileName=üß.CFG"}), "");
  EXPECT_EQ(GetText(image, sector), "");
  EXPECT_EQ(GetText(image, kControlFileNameSlot), "\x81\xE1.CFG");
}

TEST(ControlScriptTest, ARefusedAssignmentNamesItselfAndChangesNothing) {
  const FieldTable fields = BuildFieldTable();
  struct Case {
    std::string assignment;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"Turns=5", "no field is named 'Turns'"},
      {"TurnsLow", "'TurnsLow' is no NAME=VALUE"},
      {"TurnsLow=0", "TurnsLow takes a number from 1 to 5000, not '0'"},
      {"TurnsLow=5001", "TurnsLow takes a number from 1 to 5000, not '5001'"},
      {"ColonistLow=99999", "ColonistLow takes a number from 1 to 32000, not '99999'"},
      {"TurnsLow=12a", "not '12a'"},
      {"TurnsLow=", "not ''"},
      {"TurnsLow=-5", "not '-5'"},
      // The editor's field takes digits only, no more of them than it is wide.
      {"TurnsHigh=+1500", "TurnsHigh takes a number from 1 to 5000 in digits only"},
      {"TurnsHigh= 1500", "in digits only, as the editor does, not ' 1500'"},
      {"TurnsHigh=0x10", "in digits only"},
      {"TurnsHigh=01500", "TurnsHigh takes a number from 1 to 5000 in at most 4 digits"},
      {"NavHazHigh=0100", "in at most 3 digits"},
      {"PlanetsLow=1", "PlanetsLow takes a number from 2 to 10, not '1'"},
      {"TurnsOn=yes please", "TurnsOn takes on or off, not 'yes please'"},
      {"TurnsOn=2", "TurnsOn takes on or off, not '2'"},
      {"SectorFileName=THIRTEEN.DATA", "SectorFileName takes at most 12 characters"},
      {"SectorFileName=A\x01.DAT", "'A\\x01.DAT' holds '\\x01'"},
      {"SectorFileName=A☺.DAT", "holds the glyph of a control byte"},
      {"SectorFileName=A␀", "holds the glyph of a control byte"},
      {"SectorFileName=\xFF", "is no valid UTF-8"},
      {"SectorFileName=€", "which code page 437 does not have"},
      {"Reserved=ABC", "Reserved takes up to 30 bytes in hexadecimal, not 'ABC'"},
      {"Reserved=" + std::string(62, '0'), "Reserved takes up to 30 bytes"},
      {"TurnsOn.Unused=00", "no field is named 'TurnsOn.Unused'"},
      {"SectorFileName.Unused=" + std::string(60, '1'), "takes up to 17 bytes in hexadecimal"},
  };
  // A stored value the editor would refuse is set again only in the form --print shows it.
  ControlImage held = DefaultSettings();
  SetNumber(held, SlotOf(&ControlRecord::TurnsLow), -5);
  EXPECT_EQ(SetSettings(held, fields, {"TurnsLow=-5"}), "");
  EXPECT_NE(SetSettings(held, fields, {"TurnsLow=-05"}), "");
  for (const Case& c : cases) {
    ControlImage image = DefaultSettings();
    // A good assignment before the bad one is not applied either.
    const std::string refusal = SetSettings(image, fields, {"TurnsLow=77", c.assignment});
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.assignment << " -> " << refusal;
    EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
    EXPECT_EQ(image, DefaultSettings()) << c.assignment;
  }
}

class ControlFileCommandTest : public ::testing::Test {
 protected:
  ControlFileCommandTest() { WriteBytes(kName, Bytes(EveryFieldChanged())); }

  static std::vector<uint8_t> Bytes(const ControlImage& image) {
    return std::vector<uint8_t>(image.begin(), image.end());
  }
  int Set(const std::vector<std::string>& assignments, bool create = false) {
    return SetControlFile(RealFileSystem(), kName, assignments, create, err.stream());
  }

  static constexpr const char* kName = "KXGAME.CFG";
  test::ScratchDir scratch_;
  Captured err;
};

TEST_F(ControlFileCommandTest, PrintWritesTheLinesAndSetChangesOnlyWhatItNames) {
  Captured out;
  ASSERT_EQ(PrintControlFile(RealFileSystem(), "kxgame.cfg", out.stream(), err.stream()), 0);
  EXPECT_EQ(out.text(), PrintSettings(EveryFieldChanged()));
  EXPECT_EQ(err.text(), "");

  ::chmod(kName, 0640);
  test::WriteFile("GAME.CFG", "");  // the run's files under the new path, so nothing is told
  test::WriteFile("SECTORS.DAT", "");
  ASSERT_EQ(Set({"TurnsLow=42", "BbsPath=./"}), 0) << err.text();
  EXPECT_EQ(err.text(), "");
  ControlRecord expected = DecodeControlRecord(EveryFieldChanged());
  expected.TurnsLow = 42;
  expected.BbsPath = "./";  // nothing of the longer text stays past it
  EXPECT_EQ(ReadBytes(kName), Bytes(EncodeControlRecord(expected)));
  struct stat st;
  ASSERT_EQ(::stat(kName, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A command that changes nothing leaves the file as it is, not even rewritten.
  const ino_t inode = st.st_ino;
  ASSERT_EQ(Set({"TurnsLow=42"}), 0);
  ASSERT_EQ(::stat(kName, &st), 0);
  EXPECT_EQ(st.st_ino, inode);
}

TEST_F(ControlFileCommandTest, RefusalsLeaveTheFileByteForByte) {
  const std::vector<uint8_t> before = ReadBytes(kName);
  EXPECT_EQ(Set({"TurnsLow=42", "TurnsLow=0"}), kRefusalCode);
  EXPECT_EQ(err.text(),
            "kxedit: TurnsLow takes a number from 1 to 5000, not '0'; nothing was changed.\n");
  EXPECT_EQ(ReadBytes(kName), before);
}

TEST_F(ControlFileCommandTest, AFileOfAnotherLengthIsNoControlFileToPrintOrChange) {
  for (const size_t size : {size_t{0}, size_t{429}, size_t{431}, size_t{91 * 100}}) {
    std::vector<uint8_t> bytes(size, 0x41);
    WriteBytes(kName, bytes);
    Captured out;
    Captured print_err;
    EXPECT_EQ(PrintControlFile(RealFileSystem(), kName, out.stream(), print_err.stream()),
              kRefusalCode);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(Lines(print_err.text()).size(), 1u) << print_err.text();
    EXPECT_NE(print_err.text().find("a control file holds 430"), std::string::npos);
    EXPECT_EQ(Set({"TurnsLow=42"}), kRefusalCode) << size;
    EXPECT_EQ(ReadBytes(kName), bytes) << size;
  }
}

TEST_F(ControlFileCommandTest, AMissingFileIsMadeFromTheDefaultsOnlyWhenAskedTo) {
  EXPECT_EQ(Set({"TurnsLow=42"}), 0);
  ::unlink(kName);
  EXPECT_EQ(Set({"TurnsLow=42"}), kRefusalCode);
  EXPECT_NE(err.text().find("KXGAME.CFG is not there; nothing was made (--create"),
            std::string::npos)
      << err.text();
  EXPECT_FALSE(test::Exists(kName));
  Captured out;
  EXPECT_EQ(PrintControlFile(RealFileSystem(), kName, out.stream(), err.stream()), kFileNotFound);

  EXPECT_EQ(Set({"TurnsLow=42"}, true), 0);
  ControlImage expected = DefaultSettings();
  SetNumber(expected, SlotOf(&ControlRecord::TurnsLow), 42);
  EXPECT_EQ(ReadBytes(kName), Bytes(expected));
}

TEST_F(ControlFileCommandTest, WhatCannotBeOpenedIsReportedWithItsDosErrorAndLeftAlone) {
  ::chmod(kName, 0444);
  EXPECT_EQ(Set({"TurnsLow=42"}), kAccessDenied);
  EXPECT_EQ(ReadBytes(kName), Bytes(EveryFieldChanged()));
  ::unlink(kName);
  ASSERT_EQ(::mkfifo(kName, 0600), 0);  // an open that waited here would hang the test
  EXPECT_EQ(Set({"TurnsLow=42"}, true), kAccessDenied);
  Captured out;
  EXPECT_EQ(PrintControlFile(RealFileSystem(), kName, out.stream(), err.stream()), kAccessDenied);
  EXPECT_NE(err.text().find("Runtime error 5"), std::string::npos) << err.text();
}

TEST_F(ControlFileCommandTest, LimitsLeftInTheWrongOrderAreStoredWithAWarning) {
  EXPECT_EQ(Set({"TurnsLow=1000", "TurnsHigh=999", "SectorCount=200"}), 0);
  EXPECT_EQ(err.text(),
            "kxedit: TurnsLow (1000) is above TurnsHigh (999): kxkorvex reports this and skips "
            "that randomiser until the lower limit is no more than the upper one; stored as "
            "given.\n");
  const std::vector<uint8_t> bytes = ReadBytes(kName);
  ASSERT_EQ(bytes.size(), kControlFileSize);
  EXPECT_EQ(bytes[330] | bytes[331] << 8, 999);  // TurnsHigh
}

TEST_F(ControlFileCommandTest, WhatTheEditorWouldTellIsToldAndStored) {
  test::MakeDirectory("BBS");
  test::MakeDirectory("DATA");
  for (const char* file : {"BBS/GAME.CFG", "BBS/SECTORS.DAT", "DATA/PLAYERS.LOG", "DATA/SYS.LOG"}) {
    test::WriteFile(file, "");
  }
  const std::string stored = " Stored as given.";
  struct Case {
    std::string assignment;
    std::string told;  // the start of the one line on standard error, after "kxedit: "
  };
  const std::vector<Case> cases = {
      {"TurnsLow=5", ""},
      {"SysopLogName=SYS.LGO",
       "Not found: DATA/SYS.LGO. This is the sysop log (Path to Tradewars Data + this name), as "
       "the maintenance run started in this directory looks for it; the run stops while it is "
       "missing." +
           stored},
      {"SysopLogName=", "Not found: DATA/."},
      {"SettingsFileName=NONE.CFG", "Not found: BBS/NONE.CFG."},
      // The files in a folder with a notice are not told again.
      {"BbsPath=BBS",
       "No separator at the end: BBS runs into the file names, as BBSGAME.CFG. This is the "
       "folder of the sector file and the game settings file; end it with \\ or / so that the "
       "run finds the files in it." +
           stored},
      {"DataPath=NONE\\", "Not found: NONE/ is no folder."},
      {"ColonistLow=3000", "ColonistLow (3000) is above ColonistHigh (2)"},
  };
  for (const Case& c : cases) {
    WriteBytes(kName, Bytes(EveryFieldChanged()));
    Captured told;
    ASSERT_EQ(
        SetControlFile(RealFileSystem(), kName,
                       {"BbsPath=BBS/", "DataPath=DATA/", "SysopLogName=SYS.LOG", c.assignment},
                       false, told.stream()),
        0)
        << c.assignment << ": " << told.text();
    const std::vector<std::string> lines = Lines(told.text());
    ASSERT_EQ(lines.size(), c.told.empty() ? 0u : 1u) << c.assignment << ": " << told.text();
    if (!c.told.empty()) {
      EXPECT_TRUE(lines[0].starts_with("kxedit: " + c.told)) << c.assignment << ": " << lines[0];
      EXPECT_TRUE(lines[0].ends_with("as given.")) << lines[0];
    }
    // Stored all the same.
    ControlImage expected = EveryFieldChanged();
    const FieldTable fields = BuildFieldTable();
    ASSERT_EQ(SetSettings(expected, fields,
                          {"BbsPath=BBS/", "DataPath=DATA/", "SysopLogName=SYS.LOG", c.assignment}),
              "");
    EXPECT_EQ(ReadBytes(kName), Bytes(expected)) << c.assignment;
  }
}

TEST_F(ControlFileCommandTest, AChangeByAnotherProgramDuringTheSetIsNotLost) {
  // Another program saves the control file while --set has read it and stages its own; or
  // makes it while --set --create stages one where there was none.
  ControlImage theirs = EveryFieldChanged();
  SetNumber(theirs, SlotOf(&ControlRecord::SectorCount), 1234);
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "made meanwhile" : "changed meanwhile");
    if (missing) ::unlink(kName);
    bool written = false;
    test::FaultPlan plan;
    plan.after_change = [&](const test::TraceLine&) {
      if (written) return;
      written = true;
      WriteBytes(kName, Bytes(theirs));
    };
    test::FaultyFileSystem files(scratch_.path(), plan);
    Captured set_err;
    EXPECT_EQ(SetControlFile(files, kName, {"TurnsLow=42"}, missing, set_err.stream()),
              kRefusalCode);
    EXPECT_TRUE(written);
    // The report once named kxkorvex for a file made meanwhile.
    EXPECT_EQ(set_err.text(),
              "kxedit: KXGAME.CFG was changed by another program while kxedit "
              "--set read it; it is left as that program left it. Run kxedit "
              "--set again.\n");
    EXPECT_EQ(ReadBytes(kName), Bytes(theirs));
  }
}

// Every call of --set failing in turn, and a power cut after each change it makes: the exit
// code is the DOS error number after its report, and the file is old or new, with no staging
// file left behind by a failure.
TEST_F(ControlFileCommandTest, AFailingOrCutSetLeavesTheFileOldOrNew) {
  const std::vector<uint8_t> old_bytes = ReadBytes(kName);
  std::vector<test::TraceLine> trace;
  {
    test::FaultyFileSystem reference(scratch_.path());
    ASSERT_EQ(SetControlFile(reference, kName, {"TurnsLow=42"}, false, err.stream()), 0);
    trace = reference.trace();
  }
  const std::vector<uint8_t> new_bytes = ReadBytes(kName);
  ASSERT_NE(new_bytes, old_bytes);
  const auto old_or_new = [&] {
    const std::vector<uint8_t> now = ReadBytes(kName);
    return now == old_bytes || now == new_bytes;
  };
  int failures = 0;
  for (const test::TraceLine& line : trace) {
    if (line.op != "open" && line.op != "read" && line.op != "write" && line.op != "fsync" &&
        line.op != "rename") {
      continue;
    }
    int k = 0;
    for (const test::TraceLine& before : trace) {
      if (&before > &line) break;
      k += before.op == line.op;
    }
    SCOPED_TRACE(line.op + " " + std::to_string(k));
    WriteBytes(kName, old_bytes);
    test::FaultyFileSystem files(scratch_.path(), {line.op, k, EIO});
    Captured failed;
    const int code = SetControlFile(files, kName, {"TurnsLow=42"}, false, failed.stream());
    EXPECT_EQ(code, line.op == "read" ? kDiskReadError : kDiskWriteError) << failed.text();
    EXPECT_EQ(failed.text().rfind("Runtime error ", 0), 0u) << failed.text();
    EXPECT_TRUE(old_or_new());
    EXPECT_TRUE(StagedFile::LeftoversOf(RealFileSystem(), kName).empty());
    ++failures;
  }
  EXPECT_GT(failures, 4);
  int changes = 0;
  for (const test::TraceLine& line : trace) changes += line.kind == '+';
  for (int k = 1; k <= changes; ++k) {
    SCOPED_TRACE("power cut after change " + std::to_string(k));
    WriteBytes(kName, old_bytes);
    test::FaultPlan cut;
    cut.crash_after = k;
    cut.power_loss = true;
    test::FaultyFileSystem files(scratch_.path(), cut);
    try {
      SetControlFile(files, kName, {"TurnsLow=42"}, false, err.stream());
    } catch (const test::SimulatedCrash&) {
    }
    EXPECT_TRUE(files.crashed());
    EXPECT_TRUE(old_or_new());
  }
  // Done means on the disk: a power cut after --set returned keeps the new file.
  WriteBytes(kName, old_bytes);
  test::FaultPlan later;
  later.power_loss = true;
  test::FaultyFileSystem files(scratch_.path(), later);
  ASSERT_EQ(SetControlFile(files, kName, {"TurnsLow=42"}, false, err.stream()), 0);
  files.PowerCut();
  EXPECT_EQ(ReadBytes(kName), new_bytes);
}

}  // namespace
}  // namespace kx
