/*
 * Runs RunKorvex on a scratch tree and checks its exit code, the lines it shows, the screen cells
 * and the files it leaves behind. The fixture builds a complete tree and a matching control file,
 * and each test then spoils or changes one thing before the run. Required files are looked for in
 * a fixed order, so the expected output of a failed start is a leading part of that of a good one.
 */
#include "run/run_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/dos_error.h"
#include "format/control_record.h"
#include "tests/test_support.h"

namespace kx {
namespace {

using Lines = std::vector<std::string>;

// A small BBS tree in the scratch directory, all flags off.
class RunDriverTest : public ::testing::Test {
 protected:
  // The tree holds what a run with all flags off needs to succeed. The config and sector files are
  // filled with one repeated byte, so that a stray write shows up when they are compared
  // afterwards.
  void SetUp() override {
    control_ = test::TestControl();
    control_.SectorFileName = "SECTORS.DAT";
    control_.SettingsFileName = "GAME.CFG";
    control_.BbsPath = "bbs\\";
    control_.DataPath = "bbs\\data\\";
    control_.UserLogName = "USER.LOG";
    control_.SysopLogName = "SYSOP.LOG";
    control_.BlackHoleFileName = "KXBLK.SEC";
    control_.ControlFileName = "KXGAME.CFG";
    control_.SectorCount = 10;
    test::MakeDirectory("bbs/data");
    test::WriteFile("bbs/GAME.CFG", std::string(153, '\x11'));
    test::WriteFile("bbs/SECTORS.DAT", std::string(910, '\x22'));
    test::WriteFile("bbs/data/SYSOP.LOG", "");
    test::WriteFile("bbs/data/USER.LOG", "");
    test::WriteFile("KX.IBM", "First line\r\nSecond \xC4\xC4 line\r\n");
    test::WriteFile("KXKORVEX.IBM", "Bulletin\r\n");
    SaveControl();
  }

  // RunKorvex reads the control file from disk, so a test that changes control_ must call this
  // before Run.
  void SaveControl() { test::WriteControlFile("KXGAME.CFG", control_); }

  // The recorder adds up lines over several runs; a test that runs more than once clears them in
  // between.
  int Run(const std::vector<std::string>& parameters) {
    screen_.SetListener(&recorder_);
    return RunKorvex(RealFileSystem(), parameters, screen_, clock_);
  }

  test::ScratchDir scratch_;
  ControlRecord control_;
  TextScreen screen_;
  test::ScreenRecorder recorder_;
  test::FakeClock clock_;
};

// The first six lines stand in the order of the checks, and the missing-file test indexes them by
// that order. The last two come only once all six files are found.
const Lines kAllFound = {
    "FOUND : bbs\\GAME.CFG",       "FOUND : KX.IBM",
    "FOUND : KXKORVEX.IBM",        "FOUND : bbs\\data\\SYSOP.LOG",
    "FOUND : bbs\\data\\USER.LOG", "FOUND : bbs\\SECTORS.DAT",
    "bbs\\data\\SYSOP.LOG",        "Korvex universe maintenance",
};

TEST_F(RunDriverTest, AllFlagsOffRunWritesStartAndEndLinesOnly) {
  EXPECT_EQ(Run({"kxgame.cfg"}), 0);  // found without regard to case
  EXPECT_EQ(recorder_.lines, kAllFound);
  EXPECT_EQ(test::ReadFile("bbs/data/SYSOP.LOG"),
            "/*******\\ Korvex Starting /**********\\\r\n"
            "\\*******\\ Korvex Done \\**********\\\r\n");
  EXPECT_EQ(test::ReadFile("bbs/data/USER.LOG"), "Bulletin\r\n");
  EXPECT_EQ(test::ReadFile("bbs/GAME.CFG"), std::string(153, '\x11'));
  EXPECT_EQ(test::ReadFile("bbs/SECTORS.DAT"), std::string(910, '\x22'));
  EXPECT_FALSE(test::Exists("KX.ERR"));

  // The start screen from row 2 in dark grey on black; the window cleared white on blue.
  EXPECT_EQ(screen_.RowText(2), "First line");
  EXPECT_EQ(screen_.RowText(3), "Second \xC4\xC4 line");
  EXPECT_EQ(screen_.At(1, 2).attr, kDarkGrey);
  // Columns 8 and 71 are the window's edges; column 72 lies just outside and must keep the start
  // screen's colour.
  for (int row = 9; row <= 15; ++row) {
    EXPECT_EQ(screen_.RowText(row), "") << row;
    EXPECT_EQ(screen_.At(8, row).attr, kBlue << 4 | kWhite);
    EXPECT_EQ(screen_.At(71, row).attr, kBlue << 4 | kWhite);
    EXPECT_EQ(screen_.At(72, row).attr, kDarkGrey);
  }
  EXPECT_EQ(screen_.window_left(), 8);
  EXPECT_EQ(screen_.window_bottom(), 15);
  EXPECT_EQ(screen_.attr(), kLightGrey);
}

TEST_F(RunDriverTest, LogsKeepTheirTextBeforeAControlZ) {
  test::WriteFile("bbs/data/SYSOP.LOG", "earlier\r\n\x1a");
  EXPECT_EQ(Run({"KXGAME.CFG"}), 0);
  EXPECT_EQ(test::ReadFile("bbs/data/SYSOP.LOG").substr(0, 11), "earlier\r\n/*");
}

TEST_F(RunDriverTest, FailedStartsReportAndTouchNothing) {
  test::WriteFile("SHORT.CFG", std::string(100, '\0'));
  struct Case {
    std::vector<std::string> parameters;
    Lines lines;
  };
  // No parameter and two parameters are refused alike, before any file is looked for.
  const Case cases[] = {
      {{}, {"No Config file specified!"}},
      {{"KXGAME.CFG", "OTHER"}, {"No Config file specified!"}},
      {{"MISSING.CFG"}, {"Cannot find Config file!"}},
      {{"SHORT.CFG"},
       {"Config file SHORT.CFG holds only 100 bytes; a control file holds 430.",
        "Open it in kxedit and save it again to make it whole."}},
  };
  for (const Case& c : cases) {
    recorder_.lines.clear();
    EXPECT_EQ(Run(c.parameters), 1);
    EXPECT_EQ(recorder_.lines, c.lines);
  }
  EXPECT_EQ(test::ReadFile("bbs/data/SYSOP.LOG"), "");
  EXPECT_FALSE(test::Exists("KX.ERR"));
}

TEST_F(RunDriverTest, FirstMissingRequiredFileIsReportedInKxErr) {
  const char* files[] = {"bbs/GAME.CFG",      "KX.IBM",
                         "KXKORVEX.IBM",      "bbs/data/SYSOP.LOG",
                         "bbs/data/USER.LOG", "bbs/SECTORS.DAT"};
  // Each pass removes one file and puts it back, so just one is missing at a time. With missing =
  // 2, two FOUND lines come before "DID NOT FIND :KXKORVEX.IBM".
  for (int missing = 0; missing < 6; ++missing) {
    SCOPED_TRACE(files[missing]);
    const std::string saved = test::ReadFile(files[missing]);
    ::unlink(files[missing]);
    recorder_.lines.clear();
    EXPECT_EQ(Run({"KXGAME.CFG"}), 1);
    Lines expected(kAllFound.begin(), kAllFound.begin() + missing);
    // Cuts off "FOUND : ", which is 8 characters long.
    const std::string name = kAllFound[missing].substr(8);
    expected.push_back("DID NOT FIND :" + name);
    EXPECT_EQ(recorder_.lines, expected);
    // An exact match on every pass also shows that a new report replaces the one from the pass
    // before.
    EXPECT_EQ(test::ReadFile("KX.ERR"), "KXKORVEX.EXE DID NOT FIND :" + name + "\r\n");
    test::WriteFile(files[missing], saved);
    EXPECT_EQ(test::ReadFile("bbs/data/SYSOP.LOG"), std::string());
  }
}

TEST_F(RunDriverTest, PathWithoutTrailingSeparatorIsNotFound) {
  control_.BbsPath = "bbs";
  SaveControl();
  EXPECT_EQ(Run({"KXGAME.CFG"}), 1);
  // The path and the file name are joined as they stand, so "bbs" and "GAME.CFG" give
  // "bbsGAME.CFG".
  EXPECT_EQ(recorder_.lines, Lines{"DID NOT FIND :bbsGAME.CFG"});
}

TEST_F(RunDriverTest, LeftoverKxErrSurvivesAGoodRun) {
  test::WriteFile("KX.ERR", "KXKORVEX.EXE DID NOT FIND :old\r\n");
  EXPECT_EQ(Run({"KXGAME.CFG"}), 0);
  EXPECT_EQ(test::ReadFile("KX.ERR"), "KXKORVEX.EXE DID NOT FIND :old\r\n");
}

TEST_F(RunDriverTest, ReadOnlyFilesCountAsMissing) {
  ::chmod(scratch_.path().c_str(), 0777);
  ::chmod("bbs", 0777);
  ::chmod("bbs/data", 0777);
  // Mode 0444 still allows reading, so what fails here is the need to write.
  for (const char* file : {"KXGAME.CFG", "bbs/GAME.CFG", "bbs/data/SYSOP.LOG"}) {
    ::chmod(file, 0444);
  }
  // Root passes over permission bits, so the run must be made without its rights; the folders are
  // opened to everyone so that KX.ERR can still be created.
  const int code = test::RunUnprivileged([this] { return Run({"KXGAME.CFG"}); });
  EXPECT_EQ(code, 1);  // "Cannot find Config file!"
  ::chmod("KXGAME.CFG", 0666);
  // With the control file writable again, the run gets as far as the first required file and stops
  // there, before the read-only SYSOP.LOG.
  EXPECT_EQ(test::RunUnprivileged([this] { return Run({"KXGAME.CFG"}); }), 1);
  EXPECT_EQ(test::ReadFile("KX.ERR"), "KXKORVEX.EXE DID NOT FIND :bbs\\GAME.CFG\r\n");
}

}  // namespace
}  // namespace kx
