// The night's journal as the sysop meets it: kills of the run and the undo at every change,
// copies of the tree, records planted by others, choosing a night to take back. Each runs the
// kxkorvex program on a universe of 5000 sectors, so that every night builds its black hole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "format/black_hole_file.h"
#include "format/bytes.h"
#include "format/sector_record.h"
#include "run/night_transaction.h"
#include "tests/fault/korvex_process.h"
#include "tests/fault/sample_tree.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

constexpr int kSectors = 5000;

// Every regular file of a tree with its bytes, the backup folder left out.
std::map<std::string, std::string> GameTree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(item.path(), root).string();
    if (name.starts_with("KXBACKUP") || !item.is_regular_file()) continue;
    files[name] = ReadFile(item.path());
  }
  return files;
}

class NightJournalTest : public ::testing::Test {
 protected:
  NightJournalTest() {
    UseMemoryDisk();
    scratch_.emplace();
    template_ = scratch_->path() + "/template";
    WriteTree(template_);
  }

  static void WriteTree(const std::string& bbs) {
    ControlRecord control = SampleControl();
    control.SectorCount = kSectors;
    WriteSampleTree(bbs, control, kSectors);
    // Warps outside the universe repaired, so that a run does not pause for its alert.
    std::vector<uint8_t> sectors = ReadBytes(bbs + "/" + kSectorFile);
    for (size_t at = 0; at + kSectorRecordSize <= sectors.size(); at += kSectorRecordSize) {
      for (int slot = 1; slot <= kWarpSlots; ++slot) {
        uint8_t* warp = &sectors[at + kMapSlots.OffsetOf(slot)];
        if (Get16(warp) < 0 || Get16(warp) > kSectors) Put16(warp, 1);
      }
    }
    WriteBytes(bbs + "/" + kSectorFile, sectors);
  }

  static ProcessResult Korvex(const std::string& bbs, std::vector<std::string> options,
                              const std::map<std::string, std::string>& shim_env = {}) {
    options.push_back(kControlFile);
    return RunKorvexProcess(bbs, bbs, options, shim_env, !shim_env.empty());
  }

  std::string NewCase(const std::string& name) const {
    const std::string root = scratch_->path() + "/" + name;
    fs::remove_all(root);
    fs::copy(template_, root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return root;
  }

  static std::vector<std::string> Nights(const std::string& bbs) {
    std::vector<std::string> names;
    for (const Night& night : ReadNights(RealFileSystem(), bbs + "/KXBACKUP"))
      names.push_back(night.name);
    return names;
  }

  // The number of changes a command makes under the shim's trace.
  static int ChangesOf(const std::string& bbs, const std::vector<std::string>& options) {
    const std::string trace = bbs + ".trace";
    const ProcessResult result = Korvex(bbs, options, {{"KX_SHIM_TRACE", trace}});
    EXPECT_EQ(result.code, 0) << result.err;
    int changes = 0;
    for (const TraceLine& line : ReadTrace(trace)) changes += line.kind == '+';
    fs::remove(trace);
    return changes;
  }

  std::optional<ScratchDir> scratch_;
  std::string template_;
};

// An undo once put back the sector file and then the black-hole data file with no record of
// intent: killed in between, the next run erased a black hole at the wrong sector, and the
// sector file held two black holes for good.
TEST_F(NightJournalTest, UndoKilledAfterAnyOfItsChangesThenARunLeavesOneBlackHole) {
  if (ShimLibrary().empty()) GTEST_SKIP() << "needs the fault shim, which this build lacks";
  for (int run = 0; run < 2; ++run) ASSERT_EQ(Korvex(template_, {}).code, 0);
  const int changes = ChangesOf(NewCase("reference"), {"--undo"});
  ASSERT_GE(changes, 4);
  std::mutex mutex;
  std::vector<std::string> failures;
  ParallelFor(changes, [&](int i) {
    const int k = i + 1;
    const std::string bbs = NewCase("kill" + std::to_string(k));
    const ProcessResult killed =
        Korvex(bbs, {"--undo"}, {{"KX_SHIM_KILL_AFTER", std::to_string(k)}});
    std::string problem;
    if (!killed.signalled) problem += "the undo was not killed; ";
    const ProcessResult next = Korvex(bbs, {});
    if (next.code != 0) problem += "the next run failed: " + next.err + "; ";
    problem += OneBlackHole(bbs);
    fs::remove_all(bbs);
    if (!problem.empty()) {
      std::lock_guard lock(mutex);
      failures.push_back("killed after change " + std::to_string(k) + ": " + problem);
    }
  });
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  std::printf("killed the undo after each of its %d changes\n", changes);
}

// Killed while it staged its commit, a run changed nothing: its folder once became the newest
// generation, and --undo "put back" that no-op. Killed after its commit, the next start completes
// the night instead.
TEST_F(NightJournalTest, RunKilledBeforeItsFirstChangeLeavesLastNightToUndo) {
  if (ShimLibrary().empty()) GTEST_SKIP() << "needs the fault shim, which this build lacks";
  const std::map<std::string, std::string> before_last_night = GameTree(template_);
  ASSERT_EQ(Korvex(template_, {}).code, 0);
  // The second run's first changes stage its night; its folder's rename is the commit.
  const std::string probe = NewCase("probe");
  const std::string trace = probe + ".trace";
  ASSERT_EQ(Korvex(probe, {}, {{"KX_SHIM_TRACE", trace}}).code, 0);
  const int first_game_change = ChangesUntil(trace, [](const TraceLine& line) {
    return line.op == "rename" && (line.path.find("/.night-") != std::string::npos ||
                                   (line.path.find("KXBACKUP") == std::string::npos &&
                                    line.path.find("SECTTEMP") == std::string::npos));
  });
  ASSERT_GT(first_game_change, 2);
  for (int k = 1; k < first_game_change; ++k) {
    SCOPED_TRACE("killed after change " + std::to_string(k));
    const std::string bbs = NewCase("kill" + std::to_string(k));
    const ProcessResult killed = Korvex(bbs, {}, {{"KX_SHIM_KILL_AFTER", std::to_string(k)}});
    EXPECT_TRUE(killed.signalled);
    const ProcessResult undo = Korvex(bbs, {"--undo"});
    EXPECT_EQ(undo.code, 0) << undo.err;
    EXPECT_EQ(GameTree(bbs).at(kSectorFile), before_last_night.at(kSectorFile));
    EXPECT_EQ(GameTree(bbs).at(kSettingsFile), before_last_night.at(kSettingsFile));
    EXPECT_EQ(GameTree(bbs).at(kBlackHoleFile), before_last_night.at(kBlackHoleFile));
    EXPECT_EQ(Nights(bbs).size(), 1u);
    fs::remove_all(bbs);
  }
}

// A run killed right after its commit leaves its journal whole in its folder under the private
// name, and the next start completes the night. An earlier version committed by the folder's
// rename instead: a folder of its under the private name, its journal whole, was never
// committed, and the next start removes it without putting anything of it in place. Either way
// also when a restore wrote the folder's private prefix in another case.
TEST_F(NightJournalTest, AJournalUnderThePrivateNameCommitsOnlyInThisVersion) {
  if (ShimLibrary().empty()) GTEST_SKIP() << "needs the fault shim, which this build lacks";
  const std::map<std::string, std::string> before_last_night = GameTree(template_);
  ASSERT_EQ(Korvex(template_, {}).code, 0);
  const std::map<std::string, std::string> after_last_night = GameTree(template_);
  const std::string probe = NewCase("private-probe");
  ASSERT_EQ(Korvex(probe, {}, {{"KX_SHIM_TRACE", probe + ".trace"}}).code, 0);
  const int commit = ChangesUntil(probe + ".trace", [](const TraceLine& line) {
    return line.op == "rename" && line.path.find("/.night-") != std::string::npos;
  });
  struct Case {
    const char* name;
    const char* header;
    bool rolled_forward;
    bool upper_case;  // the folder's prefix as a restore that changed the names' case left it
  };
  for (const Case& c :
       {Case{"this version", kJournalHeader, true, false},
        Case{"an earlier version", kSecondJournalHeader, false, false},
        Case{"this version, restored in upper case", kJournalHeader, true, true},
        Case{"an earlier version, restored in upper case", kSecondJournalHeader, false, true}}) {
    SCOPED_TRACE(c.name);
    const std::string bbs = NewCase("private");
    const ProcessResult killed = Korvex(bbs, {}, {{"KX_SHIM_KILL_AFTER", std::to_string(commit)}});
    ASSERT_TRUE(killed.signalled);
    ASSERT_EQ(GameTree(bbs), after_last_night) << "the kill came after a game file changed";
    const std::vector<Night> nights = ReadNights(RealFileSystem(), bbs + "/KXBACKUP");
    ASSERT_EQ(nights.size(), 2u);
    std::string folder = nights.back().folder;
    ASSERT_NE(folder.find("/.night-"), std::string::npos) << folder;
    if (c.upper_case) {
      const std::string upper = bbs + "/KXBACKUP/.NIGHT-" + nights.back().name;
      fs::rename(folder, upper);
      folder = upper;
    }
    std::string journal = ReadFile(folder + "/JOURNAL");
    const size_t line_end = journal.find('\n');
    std::string header = *CheckedLineText(journal.substr(0, line_end));
    header.replace(0, std::string(kJournalHeader).size(), c.header);
    WriteFile(folder + "/JOURNAL", JournalLine(header) + journal.substr(line_end + 1));

    // Listed (as unfinished) only when committed.
    const ProcessResult list = Korvex(bbs, {"--list-backups"});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), c.rolled_forward ? 2 : 1)
        << list.out;
    EXPECT_EQ(list.out.find("unfinished") != std::string::npos, c.rolled_forward) << list.out;

    // The undo completes a committed night first, then takes back the newest night.
    const ProcessResult undo = Korvex(bbs, {"--undo"});
    EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
    EXPECT_EQ(GameTree(bbs).at(kSectorFile),
              (c.rolled_forward ? after_last_night : before_last_night).at(kSectorFile));
    EXPECT_EQ(GameTree(bbs).at(kSettingsFile),
              (c.rolled_forward ? after_last_night : before_last_night).at(kSettingsFile));
    EXPECT_EQ(fs::exists(folder), c.rolled_forward);
    EXPECT_EQ(Nights(bbs).size(), c.rolled_forward ? 2u : 1u);
  }
}

// A copy of the tree (new inodes, devices and times, as after a restore or on a snapshot) once
// made undo call the backup damaged, even with --force.
TEST_F(NightJournalTest, UndoWorksInACopyOfTheTree) {
  const std::map<std::string, std::string> before = GameTree(template_);
  ASSERT_EQ(Korvex(template_, {}).code, 0);
  const std::string copy = scratch_->path() + "/copy";
  ASSERT_EQ(std::system(("cp -a " + template_ + " " + copy).c_str()), 0);
  const ProcessResult undo = Korvex(copy, {"--undo"});
  EXPECT_EQ(undo.code, 0) << undo.err;
  const std::map<std::string, std::string> after = GameTree(copy);
  for (const char* name : {kSectorFile, kSettingsFile, kBlackHoleFile}) {
    EXPECT_EQ(after.at(name), before.at(name)) << name;
  }
  // A real change is still seen, past the first 64 KiB too.
  ASSERT_EQ(Korvex(copy, {}).code, 0);
  std::string played = ReadFile(copy + "/" + kSectorFile);
  played[400000] = static_cast<char>(played[400000] ^ 1);
  WriteFile(copy + "/" + kSectorFile, played);
  const ProcessResult refused = Korvex(copy, {"--undo"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("has changed since the run of"), std::string::npos) << refused.err;
}

// The compare of a kept file with what the night recorded once stopped at 64 KiB.
TEST_F(NightJournalTest, AKeptFileChangedAnywhereIsDamagedAndNothingIsPutBack) {
  ASSERT_EQ(Korvex(template_, {}).code, 0);
  const std::string kept = template_ + "/KXBACKUP/" + Nights(template_).back() + "/" + kSectorFile;
  std::string bytes = ReadFile(kept);
  ASSERT_GT(bytes.size(), 300000u);
  bytes[300000] = static_cast<char>(bytes[300000] ^ 1);
  WriteFile(kept, bytes);
  const std::map<std::string, std::string> before = GameTree(template_);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--undo"}, std::vector<std::string>{"--undo", "--force"}}) {
    const ProcessResult undo = Korvex(template_, options);
    EXPECT_EQ(undo.code, 1);
    EXPECT_NE(undo.err.find("is damaged; nothing was put back"), std::string::npos) << undo.err;
    EXPECT_EQ(GameTree(template_), before);
  }
}

// Three nights, and the first one chosen: the tree comes back as it was before it.
TEST_F(NightJournalTest, UndoOfAChosenNightTakesBackItAndEveryLaterOne) {
  const std::map<std::string, std::string> before = GameTree(template_);
  for (int run = 0; run < 3; ++run) ASSERT_EQ(Korvex(template_, {}).code, 0);
  const std::vector<std::string> nights = Nights(template_);
  ASSERT_EQ(nights.size(), 3u);

  const ProcessResult list = Korvex(template_, {"--list-backups"});
  EXPECT_EQ(list.code, 0) << list.err;
  // Newest first, each with its time and the files it holds.
  EXPECT_LT(list.out.find(nights[2] + " "), list.out.find(nights[1] + " ")) << list.out;
  EXPECT_LT(list.out.find(nights[1] + " "), list.out.find(nights[0] + " ")) << list.out;
  EXPECT_NE(list.out.find(std::string(kSectorFile) + " " + kSettingsFile + " " + kBlackHoleFile),
            std::string::npos)
      << list.out;

  const ProcessResult undo = Korvex(template_, {"--undo", "--generation", nights[0]});
  EXPECT_EQ(undo.code, 0) << undo.err;
  EXPECT_NE(undo.out.find("takes back every later run too"), std::string::npos) << undo.out;
  std::map<std::string, std::string> after = GameTree(template_);
  // The logs keep their lines and gain the undo's; every game file is as before the first night.
  for (const auto& [name, bytes] : before) {
    if (name.find(".LOG") != std::string::npos || name.find("SECTTEMP") != std::string::npos) {
      continue;
    }
    EXPECT_EQ(after[name], bytes) << name;
  }
  EXPECT_NE(Korvex(template_, {"--list-backups"}).out.find("(put back)"), std::string::npos);
  const ProcessResult again = Korvex(template_, {"--undo"});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("put back already"), std::string::npos) << again.err;
  EXPECT_EQ(Korvex(template_, {"--undo", "--generation", "20000101-000000"}).code, 1);
}

// An undo of several nights marks the later ones taken back before its own end: killed after
// any of its marks, no later night looks live to the next undo, which would take it back again
// over the nights before it.
TEST_F(NightJournalTest, AnUndoOfSeveralNightsKilledAfterAnyMarkLeavesNoLaterNightLive) {
  if (ShimLibrary().empty()) GTEST_SKIP() << "needs the fault shim, which this build lacks";
  for (int run = 0; run < 3; ++run) ASSERT_EQ(Korvex(template_, {}).code, 0);
  const std::vector<std::string> nights = Nights(template_);
  ASSERT_EQ(nights.size(), 3u);
  const std::vector<std::string> undo = {"--undo", "--generation", nights[0]};
  const std::string probe = NewCase("probe");
  ASSERT_EQ(Korvex(probe, undo, {{"KX_SHIM_TRACE", probe + ".trace"}}).code, 0);
  std::vector<int> marks;  // the changes that write a journal's line
  int change = 0;
  for (const TraceLine& line : ReadTrace(probe + ".trace")) {
    if (line.kind != '+') continue;
    ++change;
    if (line.op == "write" && line.path.ends_with("/JOURNAL")) marks.push_back(change);
  }
  ASSERT_GE(marks.size(), 4u);  // the undo's begin, two later nights, its end
  std::mutex mutex;
  std::vector<std::string> failures;
  ParallelFor(static_cast<int>(marks.size()), [&](int i) {
    const std::string bbs = NewCase("mark" + std::to_string(marks[i]));
    const ProcessResult killed =
        Korvex(bbs, undo, {{"KX_SHIM_KILL_AFTER", std::to_string(marks[i])}});
    std::string problem = killed.signalled ? "" : "the undo was not killed; ";
    const std::vector<Night> read = ReadNights(RealFileSystem(), bbs + "/KXBACKUP");
    if (read.size() != 3) {
      problem += "nights lost; ";
    } else if (read[0].undo_ended && (!read[1].undone() || !read[2].undone())) {
      problem += "ended while a later night looks live; ";
    }
    fs::remove_all(bbs);
    if (!problem.empty()) {
      std::lock_guard lock(mutex);
      failures.push_back("killed after change " + std::to_string(marks[i]) + ": " + problem);
    }
  });
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// --undo alone takes the newest night not yet taken back: a second one takes the night before.
TEST_F(NightJournalTest, SecondUndoTakesTheNightBefore) {
  const std::map<std::string, std::string> before = GameTree(template_);
  ASSERT_EQ(Korvex(template_, {}).code, 0);
  const std::map<std::string, std::string> after_first = GameTree(template_);
  ASSERT_EQ(Korvex(template_, {}).code, 0);
  ASSERT_EQ(Korvex(template_, {"--undo"}).code, 0);
  EXPECT_EQ(GameTree(template_).at(kSectorFile), after_first.at(kSectorFile));
  const ProcessResult second = Korvex(template_, {"--undo"});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(GameTree(template_).at(kSectorFile), before.at(kSectorFile));
}

// A folder named like a generation but without a journal (a sysop's notes) was pruned; a run
// that changed nothing left a generation and pruned a real one.
TEST_F(NightJournalTest, PruningRemovesOnlyNightsItMade) {
  MakeDirectory(template_ + "/KXBACKUP");
  ASSERT_EQ(::chmod((template_ + "/KXBACKUP").c_str(), 0700), 0);
  MakeDirectory(template_ + "/KXBACKUP/20000101-000000");
  WriteFile(template_ + "/KXBACKUP/20000101-000000/NOTES.TXT", "the sysop's");
  for (int run = 0; run < 3; ++run) ASSERT_EQ(Korvex(template_, {"--keep-backups=2"}).code, 0);
  EXPECT_EQ(ReadFile(template_ + "/KXBACKUP/20000101-000000/NOTES.TXT"), "the sysop's");
  EXPECT_EQ(Nights(template_).size(), 2u);

  // Every feature and randomiser off: the run changes no game file and leaves no night.
  ControlRecord idle = SampleControl();
  idle.SectorCount = kSectors;
  idle.WormHoleOn = idle.BlackHoleOn = idle.PermaWarpsOn = 0;
  idle.TurnsOn = idle.ColonistOn = idle.PortRegenOn = idle.PlanetsOn = idle.PhotonOn =
      idle.NavHazOn = 0;
  WriteControlFile(template_ + "/" + kControlFile, idle);
  const std::vector<std::string> nights = Nights(template_);
  ASSERT_EQ(Korvex(template_, {"--keep-backups=1"}).code, 0);
  EXPECT_EQ(Nights(template_), nights);
}

// A week of runs that failed once pushed every real night out of the backup.
TEST_F(NightJournalTest, ARunThatFailsAfterItsFirstChangeKeepsItsNightAndPrunesNone) {
  if (ShimLibrary().empty()) GTEST_SKIP() << "needs the fault shim, which this build lacks";
  for (int run = 0; run < 2; ++run) ASSERT_EQ(Korvex(template_, {"--keep-backups=2"}).code, 0);
  // The rename of the game settings file into place, after the night's commit, fails.
  const std::string probe = NewCase("probe");
  const std::string trace = probe + ".trace";
  ASSERT_EQ(Korvex(probe, {}, {{"KX_SHIM_TRACE", trace}}).code, 0);
  int renames = 0, settings_rename = 0;
  for (const TraceLine& line : ReadTrace(trace)) {
    if (line.op != "rename") continue;
    ++renames;
    if (line.path.ends_with("/new.settings")) settings_rename = renames;
  }
  ASSERT_GT(settings_rename, 0);
  const std::string sectors = ReadFile(template_ + "/" + kSectorFile);
  const ProcessResult failed = Korvex(template_, {"--keep-backups=2"},
                                      {{"KX_SHIM_FAIL_OP", "rename"},
                                       {"KX_SHIM_FAIL_AT", std::to_string(settings_rename)},
                                       {"KX_SHIM_FAIL_ERRNO", "28"}});
  EXPECT_EQ(failed.code, 101) << failed.err;
  ASSERT_NE(ReadFile(template_ + "/" + kSectorFile), sectors);
  EXPECT_EQ(Nights(template_).size(), 3u);
  // The failed night is the one an undo takes back.
  ASSERT_EQ(Korvex(template_, {"--undo"}).code, 0);
  EXPECT_EQ(ReadFile(template_ + "/" + kSectorFile), sectors);
}

// Another user who can write into the backup folder could choose what the next start does with
// the game files: a journal others could have written is refused, and the sector keeps its warps.
TEST_F(NightJournalTest, AJournalOthersCouldHaveWrittenIsRefused) {
  ASSERT_EQ(Korvex(template_, {}).code, 0);
  const std::string night = template_ + "/KXBACKUP/" + Nights(template_).back();
  // The night's end taken away, as a kill leaves it, and the journal open to everyone.
  std::string text = ReadFile(night + "/JOURNAL");
  text.erase(text.find("\nafter ") + 1);
  WriteFile(night + "/JOURNAL", text);
  const std::string sectors = ReadFile(template_ + "/" + kSectorFile);
  struct Case {
    const char* name;
    mode_t journal_mode, folder_mode;
    uid_t owner;  // of the journal; -1 keeps it
  };
  std::vector<Case> cases = {{"journal open to all", 0666, 0700, uid_t(-1)},
                             {"folder open to all", 0600, 0777, uid_t(-1)}};
  if (::geteuid() == 0) cases.push_back({"journal of another user", 0600, 0700, 65534});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chmod((night + "/JOURNAL").c_str(), c.journal_mode), 0);
    ASSERT_EQ(::chmod(night.c_str(), c.folder_mode), 0);
    ASSERT_EQ(::chown((night + "/JOURNAL").c_str(), c.owner, uid_t(-1)), 0);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--undo"}}) {
      const ProcessResult refused = Korvex(template_, options);
      EXPECT_EQ(refused.code, 1) << refused.err;
      EXPECT_NE(refused.err.find("trust"), std::string::npos) << refused.err;
      EXPECT_EQ(ReadFile(template_ + "/" + kSectorFile), sectors);
    }
    ASSERT_EQ(::chown((night + "/JOURNAL").c_str(), ::geteuid(), uid_t(-1)), 0);
  }
}

// The change after which the command `options` on a copy of `bbs` has committed: the first
// write of a journal's record once its folder is named, for an undo its "undo begin".
int CommitPoint(const std::string& bbs, const std::vector<std::string>& options) {
  const std::string probe = bbs + ".probe";
  fs::remove_all(probe);
  fs::copy(bbs, probe, fs::copy_options::recursive);
  std::vector<std::string> arguments = options;
  arguments.push_back(kControlFile);
  EXPECT_EQ(
      RunKorvexProcess(probe, probe, arguments, {{"KX_SHIM_TRACE", probe + ".trace"}}, true).code,
      0);
  const int change = ChangesUntil(probe + ".trace", [](const TraceLine& line) {
    return line.op == "write" && line.path.ends_with("/JOURNAL");
  });
  fs::remove_all(probe);
  fs::remove(probe + ".trace");
  return change;
}

// A journal named its files by the paths the control file gave: a copy of a tree whose control
// file names absolute paths, with an undo cut off in it, wrote the tree it was copied from.
TEST_F(NightJournalTest, ACopyOfATreeWithAbsolutePathsRecoversItselfAndLeavesTheOriginal) {
  if (ShimLibrary().empty()) GTEST_SKIP() << "needs the fault shim, which this build lacks";
  const auto absolute = [](const std::string& bbs) {
    ControlRecord control = SampleControl();
    control.SectorCount = kSectors;
    control.BbsPath = bbs + "/";
    control.DataPath = bbs + "/HVSTWDAT/";
    WriteControlFile(bbs + "/" + kControlFile, control);
  };
  const std::string original = NewCase("original");
  absolute(original);
  const std::map<std::string, std::string> before_night = GameTree(original);
  ASSERT_EQ(Korvex(original, {}).code, 0);
  // Counted on a copy that names its own files.
  const std::string relative = NewCase("relative");
  ASSERT_EQ(Korvex(relative, {}).code, 0);
  const int commit = CommitPoint(relative, {"--undo"});
  const ProcessResult cut =
      Korvex(original, {"--undo"}, {{"KX_SHIM_KILL_AFTER", std::to_string(commit)}});
  ASSERT_TRUE(cut.signalled) << cut.err;

  const std::string copy = scratch_->path() + "/copy";
  fs::copy(original, copy, fs::copy_options::recursive);
  absolute(copy);
  const std::map<std::string, std::string> original_now = GameTree(original);
  const ProcessResult listed = Korvex(copy, {"--list-backups"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  const ProcessResult recovered = Korvex(copy, {"--undo"});
  EXPECT_EQ(recovered.code, 0) << recovered.out << recovered.err;
  EXPECT_NE(recovered.out.find("Completed the undo"), std::string::npos) << recovered.out;
  EXPECT_EQ(GameTree(original), original_now) << "the copy's recovery wrote the original";
  for (const char* file : {kSectorFile, kSettingsFile}) {
    EXPECT_EQ(GameTree(copy).at(file), before_night.at(file)) << file;
  }
}

// --generation checked only the newest night against the files: a day of play between two
// nights was thrown away without a word. An empty name took back the newest night.
TEST_F(NightJournalTest, AGenerationOverAPlayedDayIsRefusedUnlessForced) {
  const std::string bbs = NewCase("played");
  const std::map<std::string, std::string> before = GameTree(bbs);
  ASSERT_EQ(Korvex(bbs, {}).code, 0);
  const std::string first = Nights(bbs).back();
  std::string settings = ReadFile(bbs + "/" + kSettingsFile);
  settings[0] = static_cast<char>(settings[0] ^ 1);  // a day of play
  WriteFile(bbs + "/" + kSettingsFile, settings);
  ASSERT_EQ(Korvex(bbs, {}).code, 0);
  const std::map<std::string, std::string> after = GameTree(bbs);

  const ProcessResult empty = Korvex(bbs, {"--undo", "--generation", ""});
  EXPECT_EQ(empty.code, 1) << empty.out << empty.err;
  EXPECT_EQ(GameTree(bbs), after);
  const ProcessResult refused = Korvex(bbs, {"--undo", "--generation", first});
  EXPECT_EQ(refused.code, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("was changed between the run of"), std::string::npos) << refused.err;
  EXPECT_EQ(GameTree(bbs), after);
  const ProcessResult forced = Korvex(bbs, {"--undo", "--force", "--generation", first});
  EXPECT_EQ(forced.code, 0) << forced.out << forced.err;
  for (const char* file : {kSectorFile, kSettingsFile, kBlackHoleFile}) {
    EXPECT_EQ(GameTree(bbs).count(file) ? GameTree(bbs).at(file) : "",
              before.count(file) ? before.at(file) : "")
        << file;
  }
}

// An undo cut off by a full disk exited with nothing marked; retried, it completed and then
// took back the night before as well.
TEST_F(NightJournalTest, AnUndoThatFailedTakesBackOneNightWhenRetried) {
  if (ShimLibrary().empty()) GTEST_SKIP() << "needs the fault shim, which this build lacks";
  ASSERT_EQ(Korvex(template_, {}).code, 0);
  const std::map<std::string, std::string> after_first = GameTree(template_);
  ASSERT_EQ(Korvex(template_, {}).code, 0);
  const std::map<std::string, std::string> after_second = GameTree(template_);
  // Before its commit (staging what it puts back) and after it (putting the first file back).
  for (const char* op : {"write", "rename"}) {
    SCOPED_TRACE(op);
    const std::string bbs = NewCase(std::string("full-") + op);
    const ProcessResult failed =
        Korvex(bbs, {"--undo"},
               {{"KX_SHIM_FAIL_OP", op}, {"KX_SHIM_FAIL_AT", "1"}, {"KX_SHIM_FAIL_ERRNO", "28"}});
    EXPECT_EQ(failed.code, 101) << failed.out << failed.err;
    const std::map<std::string, std::string> now = GameTree(bbs);
    EXPECT_TRUE(now == after_second || now == after_first) << "a mix of two nights";
    const ProcessResult retried = Korvex(bbs, {"--undo"});
    EXPECT_EQ(retried.code, 0) << retried.out << retried.err;
    EXPECT_EQ(GameTree(bbs).at(kSectorFile), after_first.at(kSectorFile));
    EXPECT_EQ(GameTree(bbs).at(kSettingsFile), after_first.at(kSettingsFile));
    EXPECT_EQ(UnfinishedNights(bbs), "");
  }
}

// The backup kept hard links to the game's old files, which the game's group can write: a link
// a group member made beforehand wrote into the backup, and every undo refused it as damaged.
TEST_F(NightJournalTest, AFileWrittenThroughAnOldNameAfterTheNightLeavesTheBackupWhole) {
  const std::string bbs = NewCase("linked");
  const std::string sectors = ReadFile(bbs + "/" + kSectorFile);
  const std::string other_name = scratch_->path() + "/kept-by-someone";
  ASSERT_EQ(::link((bbs + "/" + kSectorFile).c_str(), other_name.c_str()), 0);
  ASSERT_EQ(Korvex(bbs, {}).code, 0);
  WriteFile(other_name, "written through another name after the night");
  const ProcessResult undo = Korvex(bbs, {"--undo"});
  EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
  EXPECT_TRUE(ReadFile(bbs + "/" + kSectorFile) == sectors);
}

// A committed night is completed from what it staged; a staged file that is not what the
// journal recorded (a disk that lost it, a hand that changed it) is refused, not put in place.
TEST_F(NightJournalTest, AStagedFileThatIsNotWhatTheJournalRecordedIsRefused) {
  if (ShimLibrary().empty()) GTEST_SKIP() << "needs the fault shim, which this build lacks";
  const std::string bbs = NewCase("staged");
  const std::string probe = NewCase("staged-probe");
  ASSERT_EQ(Korvex(probe, {}, {{"KX_SHIM_TRACE", probe + ".trace"}}).code, 0);
  const int commit = ChangesUntil(probe + ".trace", [](const TraceLine& line) {
    return line.op == "rename" && line.path.find("/.night-") != std::string::npos;
  });
  const ProcessResult killed = Korvex(bbs, {}, {{"KX_SHIM_KILL_AFTER", std::to_string(commit)}});
  ASSERT_TRUE(killed.signalled);
  const std::map<std::string, std::string> before = GameTree(bbs);
  // Killed right after its journal's rename, the night keeps its folder's private name.
  const std::string staged =
      ReadNights(RealFileSystem(), bbs + "/KXBACKUP").back().folder + "/new.settings";
  ASSERT_NE(staged.find("/.night-"), std::string::npos) << staged;
  ASSERT_TRUE(Exists(staged));
  std::string bytes = ReadFile(staged);
  bytes[0] = static_cast<char>(bytes[0] ^ 1);
  WriteFile(staged, bytes);
  const ProcessResult next = Korvex(bbs, {});
  EXPECT_EQ(next.code, 1) << next.out << next.err;
  EXPECT_NE((next.out + next.err).find("is not what its journal recorded"), std::string::npos)
      << next.out << next.err;
  EXPECT_EQ(GameTree(bbs), before) << "a part of the night was put in place";
}

}  // namespace
}  // namespace kx::test
