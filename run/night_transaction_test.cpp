#include "run/night_transaction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "files/dos_error.h"
#include "files/overlay_file_system.h"
#include "files/staged_file.h"
#include "format/bytes.h"
#include "format/sector_record.h"
#include "run/earlier_night.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

class NightTransactionTest : public ::testing::Test {
 protected:
  NightTransactionTest() {
    control_ = TestControl();
    control_.BlackHoleOn = 1;
    control_.WormHoleOn = 1;
    WriteFile(control_.SettingsFileName, std::string(153, 's'));
    std::string sectors(20 * kSectorRecordSize, '\0');
    WriteFile(control_.SectorFileName, sectors);
    MakeDirectory("KXBACKUP");
    ::chmod("KXBACKUP", 0700);
  }

  // A committed night that changed the settings file, as the next start finds it when the run
  // was cut off before its end: the journal without its last line.
  Night CommittedNight(std::time_t when) {
    OverlayFileSystem staged(RealFileSystem());
    StagedFile settings(staged, control_.SettingsFileName);
    const std::string content(153, static_cast<char>('a' + (++nights_ % 26)));
    settings.Write(content.data(), content.size());
    settings.Commit();
    const NightPaths paths = ResolveNightPaths(RealFileSystem(), control_);
    NightCommit night(RealFileSystem(), paths, true, when);
    night.Commit(staged, 100);
    const Night done = ReadNights(RealFileSystem(), "KXBACKUP").back();
    const std::string journal = done.folder + "/JOURNAL";
    std::string text = ReadFile(journal);
    text.erase(text.rfind("end done"));
    WriteFile(journal, text);
    ::chmod(journal.c_str(), 0600);
    return ReadNights(RealFileSystem(), "KXBACKUP").back();
  }

  int nights_ = 0;

  ScratchDir scratch_;
  ControlRecord control_;
};

// A second run in one second gets "-2", and so on; a suffix past 9999 once made its night
// sort before the others, so that undo took the wrong night.
TEST_F(NightTransactionTest, NamesOfOneSecondTakeTheNextNumberOfAnyLength) {
  const std::time_t at = 1798073112;
  const std::string second = NextNightName({}, at);
  // Folders without a journal of their own are not nights, though their names are taken.
  const std::vector<std::string> planted = {second + "-10000", second + "-9999", second,
                                            second + "-2", "20261223-235959-3"};
  for (const std::string& name : planted) fs::create_directory("KXBACKUP/" + name);
  const Night night = CommittedNight(at);
  std::vector<std::string> names;
  for (const Night& n : ReadNights(RealFileSystem(), "KXBACKUP")) names.push_back(n.name);
  EXPECT_EQ(names, std::vector<std::string>{night.name});
  EXPECT_EQ(night.name, second + "-10001");
  for (const std::string& name : planted) fs::remove_all("KXBACKUP/" + name);
  fs::remove_all("KXBACKUP/" + night.name);

  const std::time_t when = 1798000000;
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) made.push_back(CommittedNight(when).name);
  EXPECT_EQ(made[1], made[0] + "-2");
  EXPECT_EQ(made[2], made[0] + "-3");
  // A night numbered 9999, as the journal of a busy second of an earlier version would name it.
  const std::string busy = made[0] + "-9999";
  fs::create_directory("KXBACKUP/" + busy);
  WriteFile("KXBACKUP/" + busy + "/JOURNAL", "");
  Night numbered;
  numbered.name = busy;
  numbered.folder = "KXBACKUP/" + busy;
  AppendToJournal(RealFileSystem(), numbered, {"kxkorvex journal 1 " + busy + " backup"}, false);
  ::chmod(("KXBACKUP/" + busy + "/JOURNAL").c_str(), 0600);
  EXPECT_EQ(CommittedNight(when).name, made[0] + "-10000");
  // The earlier version's night, which has no order, ran before every night that has one.
  names.clear();
  for (const Night& n : ReadNights(RealFileSystem(), "KXBACKUP")) names.push_back(n.name);
  EXPECT_EQ(names, (std::vector<std::string>{busy, made[0], made[0] + "-2", made[0] + "-3",
                                             made[0] + "-10000"}));
}

// One night with the clock months ahead named every later night after its date, and reports
// told them against it. Each night is named by its own clock and ordered by its journal.
TEST_F(NightTransactionTest, NightsAfterAClockThatRanAheadKeepTheirOwnNamesAndTheirOrder) {
  const std::time_t now = 1798000000;
  const std::time_t months_ahead = now + 150 * 86400;
  const Night before = CommittedNight(now - 86400);
  const Night ahead = CommittedNight(months_ahead);
  const Night after = CommittedNight(now);
  EXPECT_EQ(after.name, NextNightName({}, now));
  std::vector<std::string> names;
  for (const Night& n : ReadNights(RealFileSystem(), "KXBACKUP")) names.push_back(n.name);
  EXPECT_EQ(names, (std::vector<std::string>{before.name, ahead.name, after.name}));
  // Only the night named from the clock that ran ahead is later than now.
  EXPECT_FALSE(NamedAfter(before.name, now));
  EXPECT_TRUE(NamedAfter(ahead.name, now));
  EXPECT_FALSE(NamedAfter(after.name, now));
  EXPECT_FALSE(NamedAfter(ahead.name, months_ahead));
}

// A line a crash left torn, or a tail of zeros, is not read, and the next line written goes
// where the last whole one ended.
TEST_F(NightTransactionTest, ATornTailIsCutOffBeforeTheNextLine) {
  Night night = CommittedNight(1798000000);
  const std::string journal = night.folder + "/JOURNAL";
  const std::string whole = ReadFile(journal);
  for (const std::string& tail :
       {std::string("end do"), std::string(40, '\0'), std::string("end done *00000000\n")}) {
    WriteFile(journal, whole + tail);
    Night read = ReadNights(RealFileSystem(), "KXBACKUP").back();
    EXPECT_FALSE(read.ended);
    EXPECT_EQ(read.valid_size, whole.size());
    AppendToJournal(RealFileSystem(), read, {"end done"}, false);
    EXPECT_TRUE(ReadNights(RealFileSystem(), "KXBACKUP").back().ended);
    EXPECT_EQ(ReadFile(journal).find('\0'), std::string::npos);
  }
}

TEST_F(NightTransactionTest, JournalsThatCannotBeTheRunsAreDamaged) {
  Night night = CommittedNight(1798000000);
  const std::string journal = night.folder + "/JOURNAL";
  const std::string whole = ReadFile(journal);
  // Each line as it would read if someone wrote it with a fitting check.
  const auto line = [&](const std::string& text) {
    WriteFile(journal, whole);
    Night copy = ReadNights(RealFileSystem(), "KXBACKUP").back();
    AppendToJournal(RealFileSystem(), copy, {text}, false);
  };
  const std::string print = std::string(64, 'a');
  for (const std::string& text : std::vector<std::string>{
           "file sector ../../etc/passwd 1:" + print + " x", "file nonsense - - x",
           "blackhole 1:" + print + " 1:" + print + " 0b00010001000100010001000100 " +
               "0b00010001000100010001000100",          // only version 1 journals hold one
           "file sector new.sector 1:" + print + " x",  // a kept file named as a staged one
           "file sector - 1:" + print + " x",           // a night's file held but not kept
           "file sector kept.sector - x",               // a kept copy of no file
           "append sysop-log 10 20 0d0a x",             // appended bytes past the log's end
           "append sysop-log 10 2 0g x", "append nonsense 10 2 00 x", "after settings 12:zz",
           "what is this"}) {
    SCOPED_TRACE(text);
    line(text);
    EXPECT_THROW(ReadNights(RealFileSystem(), "KXBACKUP"), DosError);
  }
}

// An earlier version kept a hard link to each game file and replaced only some: a file it left
// in place and the game wrote through its name since is no change of the night's, whose undo
// would throw the game's writes away.
TEST_F(NightTransactionTest, AnEarlierNightEndsWithTheFilesItReplacedOnly) {
  const std::string name = "20261224-004512";
  const std::string folder = "KXBACKUP/" + name;
  const auto night_of = [&](bool replaced) {
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    const std::string before =
        FingerprintOfFile(RealFileSystem(), control_.SettingsFileName)->Text();
    EXPECT_EQ(::link(control_.SettingsFileName.c_str(), (folder + "/settings.cfg").c_str()), 0);
    WriteFile(folder + "/JOURNAL", "");
    ::chmod((folder + "/JOURNAL").c_str(), 0600);
    Night earlier;
    earlier.name = name;
    earlier.folder = folder;
    AppendToJournal(RealFileSystem(), earlier,
                    {"kxkorvex journal 1 " + name + " backup",
                     "file settings settings.cfg " + before + " " + control_.SettingsFileName},
                    false);
    if (replaced) {
      WriteFile("new.cfg", std::string(153, 'n'));
      EXPECT_EQ(::rename("new.cfg", control_.SettingsFileName.c_str()), 0);
    } else {
      DosFile game = DosFile::OpenReadWrite(RealFileSystem(), control_.SettingsFileName);
      game.Write("g", 1);
    }
    return ReadNights(RealFileSystem(), "KXBACKUP").back();
  };
  Night in_place = night_of(false);
  EXPECT_FALSE(EndEarlierNight(RealFileSystem(), in_place, "recovered"));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(ReadFile(control_.SettingsFileName)[0], 'g');

  Night replaced = night_of(true);
  EXPECT_TRUE(EndEarlierNight(RealFileSystem(), replaced, "recovered"));
  const Night ended = ReadNights(RealFileSystem(), "KXBACKUP").back();
  ASSERT_EQ(ended.entries.size(), 1u);
  EXPECT_TRUE(ended.entries[0].changed);
  EXPECT_TRUE(Exists(folder + "/settings.cfg"));
}

// An earlier version recorded the black hole's pair in its journal before the sector file's
// rename; a record whose sector is no black hole in the sector file is refused.
TEST_F(NightTransactionTest, AnEarlierPairWhoseSectorIsNoBlackHoleIsRefused) {
  BlackHolePair pair;
  pair.old_sectors = *FingerprintOfFile(RealFileSystem(), control_.SectorFileName);
  pair.new_entry.sector = 12;
  // The "new" sector file: record 12 is no black hole.
  std::string sectors(20 * kSectorRecordSize, '\x01');
  pair.new_sectors = FingerprintOf(std::vector<uint8_t>(sectors.begin(), sectors.end()));
  const std::string name = "20261224-004512";
  fs::create_directory("KXBACKUP/" + name);
  WriteFile("KXBACKUP/" + name + "/JOURNAL", "");
  ::chmod(("KXBACKUP/" + name + "/JOURNAL").c_str(), 0600);
  Night earlier;
  earlier.name = name;
  earlier.folder = "KXBACKUP/" + name;
  AppendToJournal(RealFileSystem(), earlier,
                  {"kxkorvex journal 1 " + name + " nobackup",
                   "blackhole " + pair.old_sectors.Text() + " " + pair.new_sectors.Text() + " " +
                       EntryText(pair.old_entry) + " " + EntryText(pair.new_entry)},
                  false);
  WriteFile(control_.SectorFileName, sectors);
  const Night read = ReadNights(RealFileSystem(), "KXBACKUP").back();
  ASSERT_TRUE(read.black_hole.has_value());
  EXPECT_THROW(CompleteBlackHolePair(RealFileSystem(), read, control_), Refusal);
  EXPECT_FALSE(Exists(control_.BlackHoleFileName));
}

// A black-hole step that an earlier version left cut off kept its own record beside the data
// file; the next start completes it, and refuses one another user could have planted.
TEST_F(NightTransactionTest, AnEarlierVersionsBlackHoleRecordIsCompletedWhenItIsTrusted) {
  std::string sectors(20 * kSectorRecordSize, '\0');
  for (int slot = 1; slot <= kWarpSlots; ++slot) {
    Put16(reinterpret_cast<uint8_t*>(&sectors[11 * kSectorRecordSize + kHoleSlots.OffsetOf(slot)]),
          12);
  }
  WriteFile(control_.SectorFileName, sectors);
  struct stat st;
  ASSERT_EQ(::stat(control_.SectorFileName.c_str(), &st), 0);
  BlackHoleEntry entry;
  entry.sector = 12;
  entry.saved_slots = {1, 2, 3, 4, 5, 6};
  std::string record = std::string("KXPEND1", 8);
  for (const uint8_t byte : EncodeBlackHoleEntry(entry)) record += static_cast<char>(byte);
  for (const uint64_t value :
       {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}) {
    for (int i = 0; i < 8; ++i) record += static_cast<char>(value >> (8 * i));
  }
  const std::string path = control_.BlackHoleFileName + ".kxpending";
  WriteFile(path, record);
  ::chmod(path.c_str(), 0666);
  EXPECT_THROW(CompleteEarlierBlackHoleRecord(RealFileSystem(), control_), Refusal);
  EXPECT_FALSE(Exists(control_.BlackHoleFileName));
  ::chmod(path.c_str(), 0600);
  CompleteEarlierBlackHoleRecord(RealFileSystem(), control_);
  EXPECT_FALSE(Exists(path));
  const BlackHoleImage image = EncodeBlackHoleEntry(entry);
  EXPECT_EQ(ReadBytes(control_.BlackHoleFileName),
            std::vector<uint8_t>(image.begin(), image.end()));

  // The black hole is a sector from 11 to 5000: a record of any other was not the run's.
  for (const int sector : {10, 11, 5000, 5001}) {
    SCOPED_TRACE(sector);
    entry.sector = static_cast<int16_t>(sector);
    std::string other = record;
    const BlackHoleImage named = EncodeBlackHoleEntry(entry);
    std::copy(named.begin(), named.end(), other.begin() + 8);
    WriteFile(path, other);
    ::chmod(path.c_str(), 0600);
    if (sector == 10 || sector == 5001) {
      EXPECT_THROW(CompleteEarlierBlackHoleRecord(RealFileSystem(), control_), Refusal);
      EXPECT_TRUE(Exists(path));
    } else {
      CompleteEarlierBlackHoleRecord(RealFileSystem(), control_);
      EXPECT_FALSE(Exists(path));
    }
  }
}

}  // namespace
}  // namespace kx::test
