#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "files/dos_error.h"
#include "files/file_system.h"
#include "files/trust.h"
#include "rules/night_journal.h"
#include "tests/test_support.h"

namespace kx {
namespace {

constexpr char kNight[] = "20270101-000000";

std::string Print(const std::string& bytes) {
  return FingerprintOf({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}).Text();
}

std::string BlackHoleAt(int sector) {
  BlackHoleEntry entry;
  entry.sector = static_cast<int16_t>(sector);
  return EntryText(entry);
}

// What reading the backup folder makes of a journal.
enum class Verdict { kRead, kDamaged, kRefused };

Verdict ReadBack() {
  try {
    ReadNights(RealFileSystem(), "KXBACKUP", true);
    return Verdict::kRead;
  } catch (const DosError&) {
    return Verdict::kDamaged;
  } catch (const Refusal&) {
    return Verdict::kRefused;
  }
}

class NightJournalShapeTest : public ::testing::Test {
 protected:
  NightJournalShapeTest() {
    ::chmod(scratch_.path().c_str(), 0755);
    ::mkdir("KXBACKUP", 0700);
  }

  // A night's folder `folder` whose journal is `lines`, each with its check and line end, but for
  // one that starts with '~', written as it stands after it.
  void WriteNight(const std::string& folder, const std::vector<std::string>& lines) {
    const std::string path = "KXBACKUP/" + folder;
    ::mkdir(path.c_str(), 0700);
    std::string text;
    for (const std::string& line : lines)
      text += line.starts_with("~") ? line.substr(1) : JournalLine(line);
    test::WriteFile(path + "/JOURNAL", text);
    ::chmod((path + "/JOURNAL").c_str(), 0600);
  }

  test::ScratchDir scratch_;
};

// A journal whose first line no run wrote, or whose black hole no run drew, is damaged; the
// ones a run writes are read.
TEST_F(NightJournalShapeTest, AJournalThatDoesNotBeginOrEndAsARunsIsDamaged) {
  const std::string header = std::string(kJournalHeader) + " " + kNight + " backup";
  const std::string earlier = std::string(kEarlierJournalHeader) + " " + kNight + " backup";
  const std::string print = Print("old");
  const std::string pair = "blackhole " + print + " " + Print("new") + " " + BlackHoleAt(20) + " ";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Verdict verdict;
  };
  const std::vector<Case> cases = {
      {"a whole night",
       {header, "file sector old.sector " + print + " KXSECTOR.DAT"},
       Verdict::kRead},
      {"a file the night found missing", {header, "file settings - - KXGAME.DAT"}, Verdict::kRead},
      {"a night without a backup keeps no copies",
       {std::string(kJournalHeader) + " " + kNight + " nobackup",
        "file sector - " + print + " KXSECTOR.DAT"},
       Verdict::kRead},
      // The next run once took the night for one that had not begun and removed it.
      {"a damaged first line",
       {"~" + header + " *00000000\n", "file sector - - KXSECTOR.DAT"},
       Verdict::kDamaged},
      {"a first line cut off", {"~" + header.substr(0, 20)}, Verdict::kDamaged},
      // A black hole is drawn from sectors 11 to 5000: the edges are its own.
      {"a black hole at sector 11", {earlier, pair + BlackHoleAt(11)}, Verdict::kRead},
      {"a black hole at sector 5000", {earlier, pair + BlackHoleAt(5000)}, Verdict::kRead},
      {"a black hole at sector 10", {earlier, pair + BlackHoleAt(10)}, Verdict::kDamaged},
      {"a black hole at sector 5001", {earlier, pair + BlackHoleAt(5001)}, Verdict::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteNight(kNight, c.lines);
    EXPECT_EQ(ReadBack(), c.verdict);
  }
  // A night still under its private name that was killed in its first line had begun nothing.
  ASSERT_EQ(::rename((std::string("KXBACKUP/") + kNight).c_str(),
                     (std::string("KXBACKUP/") + kPrivatePrefix + kNight).c_str()),
            0);
  WriteNight(std::string(kPrivatePrefix) + kNight, {"~" + header.substr(0, 20)});
  EXPECT_EQ(ReadBack(), Verdict::kRead);
}

// A journal or night folder that someone else could have written is not trusted.
// A committed night may keep its private name (where its folder was not renamed after the
// commit); should its own name be there too (one tree copied over another), that folder is the
// night, read once, and the private one is no second night of that name.
TEST_F(NightJournalShapeTest, ANightUnderBothItsNamesIsOneNightUnderItsOwn) {
  const std::vector<std::string> lines = {
      std::string(kJournalHeader) + " " + kNight + " backup",
      "file sector old.sector " + Print("old") + " KXSECTOR.DAT"};
  WriteNight(std::string(kPrivatePrefix) + kNight, lines);
  std::vector<Night> nights = ReadNights(RealFileSystem(), "KXBACKUP");
  ASSERT_EQ(nights.size(), 1u);
  EXPECT_TRUE(nights[0].committed);
  EXPECT_NE(nights[0].folder.find(kPrivatePrefix), std::string::npos) << nights[0].folder;
  WriteNight(kNight, lines);
  nights = ReadNights(RealFileSystem(), "KXBACKUP", true);
  ASSERT_EQ(nights.size(), 1u);
  EXPECT_EQ(nights[0].name, kNight);
  EXPECT_EQ(nights[0].folder.find(kPrivatePrefix), std::string::npos) << nights[0].folder;
}

// A group of the caller's, or any for root, that someone besides the caller is in: group write
// by a group private to the owner is the owner's alone.
std::optional<gid_t> SharedGroup() {
  std::vector<gid_t> groups(64);
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(count < 0 ? 0 : static_cast<size_t>(count));
  groups.push_back(::getegid());
  if (::geteuid() == 0) groups.push_back(65534);
  for (const gid_t gid : groups) {
    if (!GroupIsPrivateTo(gid, ::geteuid())) return gid;
  }
  return std::nullopt;
}

TEST_F(NightJournalShapeTest, AJournalOthersCouldHaveWrittenIsRefused) {
  const std::string folder = std::string("KXBACKUP/") + kNight;
  const std::string journal = folder + "/JOURNAL";
  WriteNight(kNight, {std::string(kJournalHeader) + " " + kNight + " backup"});
  ASSERT_EQ(ReadBack(), Verdict::kRead);
  const std::optional<gid_t> shared = SharedGroup();
  if (shared) {
    ASSERT_EQ(::chown(journal.c_str(), static_cast<uid_t>(-1), *shared), 0);
    ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), *shared), 0);
  }
  struct Case {
    const char* name;
    mode_t journal_mode, folder_mode;
    bool second_name;  // a hard link to the journal elsewhere
  };
  const std::vector<Case> cases = {
      {"a journal its group can write", 0620, 0700, false},
      {"a night folder its group can write", 0600, 0770, false},
      {"a night folder anyone can write", 0600, 0703, false},
      {"a journal with another name", 0600, 0700, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!shared && ((c.journal_mode | c.folder_mode) & S_IWGRP) != 0) continue;  // no such group
    ASSERT_EQ(::chmod(journal.c_str(), c.journal_mode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
    if (c.second_name) {
      ASSERT_EQ(::link(journal.c_str(), "other-name"), 0);
    }
    EXPECT_EQ(ReadBack(), Verdict::kRefused);
    ::unlink("other-name");
    ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  }
}

}  // namespace
}  // namespace kx
