/*
 * Checks the patching of single template lines and the appending of a whole bulletin to the user
 * log. The PatchBulletinLine tests work on strings alone: they build a line with TemplateLine, put
 * the expected characters into a copy with With, and compare whole lines, so a stray change at
 * another position fails too. The AppendBulletinTest tests write a template and a log as files,
 * run AppendBulletin through the fixture's Run, and compare the log's bytes afterwards.
 */
#include "run/bulletin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "run/run_context.h"
#include "tests/test_support.h"

namespace kx {
namespace {

// The bar's line, 16, is the last one patched, so a template of this length holds every place a
// mark, digit or bar cell can go.
constexpr int kTemplateLines = 16;
constexpr size_t kLineLength = 130;  // reaches every position of the bulletin

// Template line `n`: letters that differ from position to position and from line to line; line
// 16 holds its own '|' characters where the bar leaves gaps.
std::string TemplateLine(int n, size_t length = kLineLength) {
  std::string line;
  for (size_t p = 1; p <= length; ++p) {
    const bool gap = (p >= 55 && p <= 61) || (p >= 79 && p <= 85) || (p >= 99 && p <= 104);
    line += n == 16 && gap ? '|' : static_cast<char>('a' + (n * 3 + p) % 26);
  }
  return line;
}

// The line with `ch` put at each of `positions` (from 1).
std::string With(std::string line, const std::vector<size_t>& positions, char ch) {
  // Positions are not checked here, so each must lie between 1 and the line's length.
  for (size_t p : positions) line[p - 1] = ch;
  return line;
}

// Both ends are included; a `first` beyond `last` gives an empty list.
std::vector<size_t> Range(size_t first, size_t last) {
  std::vector<size_t> positions;
  for (size_t p = first; p <= last; ++p) positions.push_back(p);
  return positions;
}

std::vector<size_t> Concat(std::vector<std::vector<size_t>> parts) {
  std::vector<size_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct MarkCase {
  std::function<void(ControlRecord&)> switch_on;
  int line;
  size_t position;
};

// PermaWarpsOn is not in the table because it also writes digits on the same line; the next test
// covers it. PlanetsOn is set to 7 to show that any value other than 0 counts as on.
TEST(PatchBulletinLine, EachFlagMarksOnlyItsOwnPlace) {
  const std::vector<MarkCase> cases = {
      {[](ControlRecord& c) { c.BlackHoleOn = 1; }, 6, 118},
      {[](ControlRecord& c) { c.TurnsOn = 1; }, 7, 61},
      {[](ControlRecord& c) { c.WandererPlanetOn = 1; }, 7, 116},
      {[](ControlRecord& c) { c.ColonistOn = 1; }, 8, 63},
      {[](ControlRecord& c) { c.PortRegenOn = 1; }, 9, 49},
      {[](ControlRecord& c) { c.PhotonOn = 1; }, 10, 59},
      {[](ControlRecord& c) { c.WormHoleOn = 1; }, 10, 114},
      {[](ControlRecord& c) { c.NavHazOn = 1; }, 11, 65},
      {[](ControlRecord& c) { c.PlanetsOn = 7; }, 11, 120},
  };
  for (const MarkCase& mark : cases) {
    SCOPED_TRACE("line " + std::to_string(mark.line) + " position " +
                 std::to_string(mark.position));
    // A new record for each case keeps the flags of earlier cases from adding marks.
    ControlRecord c;
    mark.switch_on(c);
    for (int n = 1; n <= 20; ++n) {
      const std::string expected =
          n == mark.line ? With(TemplateLine(n), {mark.position}, kBulletinMark) : TemplateLine(n);
      EXPECT_EQ(PatchBulletinLine(TemplateLine(n), n, c), expected) << "line " << n;
    }
  }
}

TEST(PatchBulletinLine, PermaWarpsShowsTheRewarpCountAndItsBar) {
  struct Case {
    int rewarp_count;
    std::string digits;
    std::vector<size_t> bar;
  };
  // The pieces hold 15, 17, 13 and 5 cells, together the 50 of the longest bar.
  const std::vector<size_t> full_bar =
      Concat({Range(40, 54), Range(62, 78), Range(86, 98), Range(105, 109)});
  // The bar has half the count in cells, rounded down, and is left out at two or fewer: 7 gives 3
  // cells, 5 gives none. A count of 42 gives 21 cells, 15 in the first piece and 6 in the second.
  const std::vector<Case> cases = {
      {7, "07", Range(40, 42)},
      {6, "06", Range(40, 42)},
      {5, "05", {}},
      {0, "00", {}},
      {42, "42", Concat({Range(40, 54), Range(62, 67)})},
      {99, "99", Concat({Range(40, 54), Range(62, 78), Range(86, 98), Range(105, 108)})},
      {100, "99", full_bar},
      {1000, "99", full_bar},  // a count past the editor's limits: the bar keeps to its place
      {-3, "00", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE("RewarpCount " + std::to_string(test.rewarp_count));
    ControlRecord c;
    c.PermaWarpsOn = 1;
    c.RewarpCount = static_cast<int16_t>(test.rewarp_count);
    std::string line9 = With(TemplateLine(9), {104}, kBulletinMark);
    // Indexes 123 and 124 are positions 124 and 125, the tens and units digits.
    line9[123] = test.digits[0];
    line9[124] = test.digits[1];
    EXPECT_EQ(PatchBulletinLine(TemplateLine(9), 9, c), line9);
    EXPECT_EQ(PatchBulletinLine(TemplateLine(16), 16, c),
              With(TemplateLine(16), test.bar, kBulletinBarCell));
  }
}

TEST(PatchBulletinLine, PermaWarpsOffWritesNeitherDigitsNorBar) {
  ControlRecord c;
  c.RewarpCount = 50;
  c.TurnsOn = c.ColonistOn = c.PortRegenOn = 1;
  EXPECT_EQ(PatchBulletinLine(TemplateLine(9), 9, c), With(TemplateLine(9), {49}, kBulletinMark));
  EXPECT_EQ(PatchBulletinLine(TemplateLine(16), 16, c), TemplateLine(16));
}

TEST(PatchBulletinLine, ShortLinesKeepTheirLength) {
  ControlRecord c;
  c.PermaWarpsOn = c.BlackHoleOn = c.PortRegenOn = 1;
  c.RewarpCount = 37;
  // Line 9 ends at the tens digit: the units digit is lost, the tens digit is written.
  EXPECT_EQ(PatchBulletinLine(TemplateLine(9, 124), 9, c),
            With(With(TemplateLine(9, 124), {49, 104}, kBulletinMark), {124}, '3'));
  // These two lines end one character before their first mark, at 118 and 49.
  EXPECT_EQ(PatchBulletinLine(TemplateLine(6, 117), 6, c), TemplateLine(6, 117));
  EXPECT_EQ(PatchBulletinLine(TemplateLine(9, 48), 9, c), TemplateLine(9, 48));
  // A count of 37 gives 18 cells; the last three, at 62 to 64, fall past the end of this line.
  EXPECT_EQ(PatchBulletinLine(TemplateLine(16, 60), 16, c),
            With(TemplateLine(16, 60), Range(40, 54), kBulletinBarCell));
  EXPECT_EQ(PatchBulletinLine("", 16, c), "");
}

class AppendBulletinTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the scratch directory exists when the log is
  // written.
  AppendBulletinTest() { test::WriteFile("USER.LOG", "earlier news\r\n"); }

  void Run(const ControlRecord& control) {
    RunContext run(RealFileSystem(), control, screen, clock);
    // AppendBulletin needs the log open, and the tests read the file only after it is closed
    // again.
    run.user_log = TextLog::OpenAppend(RealFileSystem(), "USER.LOG");
    AppendBulletin(run);
    run.user_log->Close();
  }

  test::ScratchDir dir;
  TextScreen screen;
  test::FakeClock clock;
};

std::string TemplateText(int lines) {
  std::string text;
  for (int n = 1; n <= lines; ++n) text += TemplateLine(n) + "\r\n";
  return text;
}

TEST_F(AppendBulletinTest, AllFlagsOffCopiesTheTemplateUnchanged) {
  // The lower-case name must be found as well as the upper-case one in the next test.
  test::WriteFile("kxkorvex.ibm", TemplateText(kTemplateLines));
  ControlRecord c;
  c.RewarpCount = 99;
  Run(c);
  EXPECT_EQ(test::ReadFile("USER.LOG"), "earlier news\r\n" + TemplateText(kTemplateLines));
  EXPECT_EQ(screen.RowText(1), "");
}

TEST_F(AppendBulletinTest, ShortTemplateIsPatchedLineForLineAndNothingIsAdded) {
  // Ends at a Ctrl-Z; what follows it is not part of the text.
  test::WriteFile("KXKORVEX.IBM", TemplateText(9) + "\x1A" + "junk\r\n");
  ControlRecord c;
  c.PermaWarpsOn = c.BlackHoleOn = c.NavHazOn = 1;
  c.RewarpCount = 7;
  Run(c);
  std::string expected = "earlier news\r\n";
  for (int n = 1; n <= 9; ++n) {
    std::string line = TemplateLine(n);
    if (n == 6) line = With(line, {118}, kBulletinMark);
    if (n == 9) {
      line = With(line, {104}, kBulletinMark);
      line[123] = '0';
      line[124] = '7';
    }
    expected += line + "\r\n";
  }
  EXPECT_EQ(test::ReadFile("USER.LOG"), expected);
}

TEST_F(AppendBulletinTest, MissingTemplateIsReportedAndTheBulletinSkipped) {
  ControlRecord c;
  c.BlackHoleOn = 1;
  Run(c);
  EXPECT_EQ(screen.RowText(1), "NO KORVEX.IBM - Please ensure it is in this directory...");
  EXPECT_EQ(test::ReadFile("USER.LOG"), "earlier news\r\n");
}

}  // namespace
}  // namespace kx
