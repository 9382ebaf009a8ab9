/*
 * Tests the findings, the exit code and the text, JSON and dot forms of a CheckReport without
 * touching a file. A test starts from a small report without findings, SmallReport or RingReport,
 * changes a few members and compares what Findings or a renderer then gives. Because the start is
 * free of findings, a code that shows up comes from the change made. Codes are mostly compared as
 * whole lists, which also catches a finding too many or in the wrong place, while longer texts are
 * matched in part.
 */
#include "check/check_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kx {
namespace {

// A name with a quote, a backslash, a line feed, an escape, a bell, DEL and a code page 437 é.
const std::string kHostile = "A\"B\\C\n\x1b[2J\x07\x7f\x82";

// A line feed passes, since the reports use it to end their lines. The cast matters where char is
// signed: the bytes of a UTF-8 glyph would be negative there, hence below 0x20, and would count as
// control bytes.
bool HasControlByte(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7F) return true;
  }
  return false;
}

TEST(JsonString, EscapesQuotesAndBackslashesAndShowsEveryByteAsItsGlyph) {
  // The line feed too is expected as its code page 437 glyph, U+25D9, not as the JSON escape \n.
  // Only the quote and the backslash get a backslash before them, and the byte 0x82 becomes é.
  EXPECT_EQ(JsonString(kHostile), "\"A\\\"B\\\\C\u25D9\u2190[2J\u2022\u2302\u00E9\"");
  EXPECT_EQ(JsonString(""), "\"\"");
}

TEST(FormatRanges, JoinsRunsOfSectors) {
  EXPECT_EQ(FormatRanges({}), "");
  EXPECT_EQ(FormatRanges({4}), "4");
  EXPECT_EQ(FormatRanges({1, 2, 3, 5, 7, 8}), "1-3, 5, 7-8");
}

// Two sectors that warp to each other. The warps are given twice and must agree: `records` holds
// seven words per sector with the first target at index 1, the analysis takes six with the target
// at index 0.
CheckReport SmallReport() {
  CheckReport report;
  report.records = {{0, 2, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}};
  report.warps = AnalyseWarps(std::vector<WarpList>{{2, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}}, 2);
  return report;
}

// Keeps the order in which Findings lists them, so a comparison with a CodeList checks the order
// as well.
std::vector<std::string> Codes(const CheckReport& report) {
  std::vector<std::string> codes;
  for (const Finding& finding : Findings(report)) codes.push_back(finding.code);
  return codes;
}

using CodeList = std::vector<std::string>;

TEST(Findings, DecideTheExitCode) {
  CheckReport report = SmallReport();
  EXPECT_TRUE(Findings(report).empty());
  EXPECT_EQ(ExitCodeOf(report), 0);

  // Bytes left over after the last whole record are an error, hence exit code 2.
  report.trailing_bytes = 5;
  EXPECT_EQ(Codes(report), CodeList{"partial_record"});
  EXPECT_EQ(ExitCodeOf(report), 2);

  report = SmallReport();
  // Sector 1 now warps to 3 in a universe of two sectors. This one change brings two findings: the
  // target is out of range, and sector 2 has lost the only warp that led to it. The first finding
  // names sector 1, where the bad warp starts, not its target 3.
  report.warps = AnalyseWarps(std::vector<WarpList>{{3, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}}, 2);
  EXPECT_EQ(Codes(report), (CodeList{"warp_out_of_range", "sector_unreachable"}));
  EXPECT_EQ(Findings(report)[0].sectors, std::vector<int>{1});
  EXPECT_EQ(ExitCodeOf(report), 2);

  // A warning alone leaves the universe sound.
  report = SmallReport();
  report.control.TurnsOn = 1;
  report.control.TurnsLow = 1000;
  report.control.TurnsHigh = 900;
  EXPECT_EQ(Codes(report), CodeList{"limits_reversed"});
  EXPECT_EQ(ExitCodeOf(report), 0);

  // The reversed limits are still set here; the unreadable settings file lifts the exit code from
  // 0 to 1.
  report.settings.error = "Runtime error 2: open ZIZAR.CFG";
  EXPECT_EQ(ExitCodeOf(report), 1);
  report = SmallReport();
  // An unreadable black-hole file is listed as a finding, yet the exit code is 1 and not the 2 of
  // an error, because the report lacks a file it needs.
  report.black_hole.error = "Runtime error 5: open bbs/KXBLK.SEC (a FIFO, not a regular file)";
  EXPECT_EQ(Codes(report), CodeList{"file_unreadable"});
  EXPECT_EQ(ExitCodeOf(report), 1);
}

// The last night is told as it ended, never as finished when it stopped, with its own report;
// each way it did not end well is a warning of its own.
TEST(RenderReport, TellsTheLastNightAsItEnded) {
  struct Case {
    const char* state;
    const char* changed;
    const char* line;  // on the "Last night" line
    const char* code;  // the finding, when one
  };
  const Case cases[] = {
      {"finished", "done", "finished (the run of 2027-01-15 08:00:00)", ""},
      {"stopped", "nothing",
       "stopped by an error before its commit; nothing was changed (the run of 2027-01-15 "
       "08:00:00): REPORT",
       "last_run_stopped"},
      {"stopped", "committed", "stopped by an error after its commit; the next start completes",
       "last_run_stopped"},
      {"stopped", "done", "stopped by an error with its night done and on the disk",
       "last_run_stopped"},
      {"signalled", "nothing", "stopped by a signal before its commit; nothing was changed",
       "last_run_signalled"},
      {"refused", "nothing", "refused to go on before its commit; nothing was changed",
       "last_run_refused"},
      {"killed", "nothing", "killed (or its end could not be recorded) before its commit",
       "last_run_killed"},
      {"recovered", "done", "killed after its commit; the next start completed the night", ""},
      {"undone", "done", "taken back by kxkorvex --undo (the run of 2027-01-15 08:00:00)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.changed);
    CheckReport report = SmallReport();
    report.last_night.state = c.state;
    report.last_night.changed = c.changed;
    report.last_night.night = "20270115-080000";
    // A run that ended of itself has its report; one that was killed, none.
    const bool reported =
        std::string("stopped signalled refused").find(c.state) != std::string::npos;
    // `reported` looks the state up as part of a string of three words, so among these cases only
    // "stopped", "signalled" and "refused" get a report.
    report.last_night.report = reported ? "REPORT" : "";
    const std::string text = RenderText(report);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    // An empty code in the table stands for no finding at all: a night that finished, was
    // recovered or was undone needs no warning.
    EXPECT_EQ(Codes(report), *c.code == '\0' ? CodeList{} : CodeList{c.code});
    if (reported) {
      EXPECT_NE(Findings(report)[0].text.find("(REPORT)"), std::string::npos);
    }
  }
  CheckReport report = SmallReport();
  // The state stays "none" here, so the night named ahead is a finding without any last night. Its
  // folder name 20270614-080000 has to appear in the text as a readable date and time.
  report.last_night.named_ahead = {"20270614-080000"};
  EXPECT_EQ(Codes(report), CodeList{"night_named_ahead"});
  EXPECT_NE(Findings(report)[0].text.find("2027-06-14 08:00:00"), std::string::npos);
}

// A report of `records` sectors in a ring, so that only the control file's findings show.
CheckReport RingReport(int records, int sector_count) {
  CheckReport report;
  std::vector<WarpList> lists;
  for (int s = 1; s <= records; ++s) {
    // With 4 records, sector 4 leads on to 4 % 4 + 1 = 1.
    const auto next = static_cast<int16_t>(s % records + 1);
    // Adding `records` before taking 2 away keeps the left side of % from going negative: for
    // sector 1 of 4 it is 3 % 4 + 1 = 4, where -1 % 4 + 1 would give sector 0.
    const auto back = static_cast<int16_t>((s + records - 2) % records + 1);
    lists.push_back({next, back, 0, 0, 0, 0});
    report.records.push_back({0, next, back, 0, 0, 0, 0});
  }
  report.warps = AnalyseWarps(lists, sector_count);
  // The count comes from the caller and may differ from the number of records; the cases for
  // missing and surplus records rely on that.
  report.control.SectorCount = static_cast<int16_t>(sector_count);
  return report;
}

TEST(Findings, NameWhatTheControlFileMakesTheRunDo) {
  struct Case {
    const char* name;
    int records;
    int sector_count;
    std::function<void(CheckReport&)> change;
    Finding expected;  // among the findings; its text only in part
  };
  // Returns a change for the table. The inner lambda holds its own copy of `sector`, as it is
  // called long after this one has returned. The 7 says how many values were read, and the first
  // value is the black hole's sector.
  const auto black_hole_at = [](int sector) {
    return [sector](CheckReport& r) {
      r.black_hole.switched_on = true;
      r.black_hole.data = BlackHoleData{7, {static_cast<int16_t>(sector), 1, 2, 3, 4, 5, 6}};
    };
  };
  // The black-hole cases rest on a draw from 4990 sectors, 11 to 5000. In a universe of 1000
  // sectors, 990 of them lie inside and 4000 outside, and 4000 / 4990 is about 80%. With 10
  // sectors none lies inside, so the hole lands outside every night.
  const Case cases[] = {
      {"limits in the wrong order",
       4,
       4,
       [](CheckReport& r) {
         r.control.NavHazOn = 1;
         r.control.NavHazLow = 25;
         r.control.NavHazHigh = 5;
       },
       {"limits_reversed",
        Severity::kWarning,
        {},
        "NavHaz: Upper Limit (5) is below NavHaz: Lower Limit (25): the run skips this "
        "randomiser every night"}},
      {"fewer records than sectors",
       4,
       6,
       [](CheckReport&) {},
       {"records_missing", Severity::kError, {5, 6}, "sectors 5-6 do not exist"}},
      {"more records than sectors",
       5,
       3,
       [](CheckReport&) {},
       {"records_beyond_sector_count",
        Severity::kWarning,
        {4, 5},
        "sectors 4-5 are not checked here"}},
      {"black hole outside on most nights, last night's too",
       1000,
       1000,
       black_hole_at(1629),
       {"black_hole_outside_range",
        Severity::kWarning,
        {1629},
        "lands outside on about 80% of nights (4000 of the 4990 sectors it draws from), and no "
        "sector is a black hole until the next run. The last run's black hole, sector 1629, lies "
        "outside the universe."}},
      {"black hole inside last night",
       1000,
       1000,
       black_hole_at(47),
       {"black_hole_outside_range", Severity::kWarning, {47}, "sector 47, lies inside"}},
      {"black hole on a universe of 10 sectors",
       10,
       10,
       black_hole_at(11),
       {"black_hole_outside_range", Severity::kWarning, {11}, "it lands outside every night"}},
      {"worm hole outside the file",
       4,
       4,
       [](CheckReport& r) {
         r.worm_hole.switched_on = true;
         r.worm_hole.sector = 93;
       },
       {"worm_hole_outside", Severity::kError, {93}, "the worm hole step stops the run"}},
      {"worm hole one past the file",
       4,
       4,
       [](CheckReport& r) {
         r.worm_hole.switched_on = true;
         // The nearest sector that fails with 4 records; the list of sound cases below holds its
         // counterpart, sector 4.
         r.worm_hole.sector = 5;
       },
       {"worm_hole_outside", Severity::kError, {5}, "the worm hole step stops the run"}},
      {"one record fewer than sectors",
       5,
       6,
       [](CheckReport&) {},
       {"records_missing", Severity::kError, {6}, "sectors 6 do not exist"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckReport report = RingReport(c.records, c.sector_count);
    c.change(report);
    const std::vector<Finding> findings = Findings(report);
    // Searches by code instead of comparing whole lists, so a case may bring other findings
    // besides the one it is about.
    const auto found = std::find_if(findings.begin(), findings.end(),
                                    [&](const Finding& f) { return f.code == c.expected.code; });
    // Has to be an ASSERT: the lines below dereference `found`, which must not be the end
    // iterator.
    ASSERT_NE(found, findings.end()) << testing::PrintToString(Codes(report));
    EXPECT_EQ(found->severity, c.expected.severity);
    EXPECT_EQ(found->sectors, c.expected.sectors);
    EXPECT_NE(found->text.find(c.expected.text), std::string::npos) << found->text;
  }
  // A universe of 5000 sectors holds every sector the black hole can land on.
  CheckReport full = RingReport(5000, 5000);
  // Sector 4999 is inside and no draw can land outside, so even the warning about the range has to
  // be absent.
  black_hole_at(4999)(full);
  EXPECT_TRUE(Findings(full).empty());

  // What lies at the edges of the rules above and is fine.
  const std::pair<const char*, std::function<void(CheckReport&)>> sound[] = {
      {"worm hole at the last sector",
       [](CheckReport& r) {
         r.worm_hole.switched_on = true;
         r.worm_hole.sector = 4;
       }},
      {"equal limits",
       [](CheckReport& r) {
         r.control.NavHazOn = 1;
         // Limits count as reversed only when the upper one is below the lower one; 7 and 7 are in
         // order.
         r.control.NavHazLow = r.control.NavHazHigh = 7;
       }},
  };
  for (const auto& [name, change] : sound) {
    SCOPED_TRACE(name);
    CheckReport report = RingReport(4, 4);
    change(report);
    EXPECT_EQ(Codes(report), CodeList{});
  }
}

// Errors come first, whatever was found first; within a severity, the order found.
TEST(Findings, ListErrorsBeforeWarnings) {
  CheckReport report = RingReport(4, 4);
  report.worm_hole.switched_on = true;
  // Sector 0 has a code of its own, apart from the one for a sector past the end of the file.
  report.worm_hole.sector = 0;
  report.control.TurnsOn = 1;
  report.control.TurnsLow = 1000;
  report.control.TurnsHigh = 900;
  // Set last but expected first: the order of the findings follows from the rules, not from the
  // order in which the report was filled.
  report.journal.error = "Runtime error 30: read KXBACKUP/20261224-004512/JOURNAL";
  EXPECT_EQ(Codes(report),
            (CodeList{"journal_unreadable", "worm_hole_below_1", "limits_reversed"}));
}

TEST(RenderReport, NeverPrintsAControlByteFromAFile) {
  CheckReport report = SmallReport();
  report.control_name = kHostile;
  report.sector_file_name = kHostile;
  report.black_hole.file_name = kHostile;
  report.settings.file_name = kHostile;
  report.settings.error = kHostile;
  // One section is absent and the next one present with a change, so the hostile name goes through
  // both ways of showing a section.
  report.before_holes = {kHostile, false, "not present", 0, {}};
  report.before_permawarps = {kHostile, true, "", 2, {{1, std::nullopt, report.records[0]}}};
  const std::string text = RenderText(report);
  const std::string json = RenderJson(report);
  EXPECT_FALSE(HasControlByte(text)) << text;
  EXPECT_FALSE(HasControlByte(json)) << json;
  // The JSON form is a single line whose first line feed is its last byte. A raw line feed from
  // one of the names would come earlier and fail here.
  EXPECT_EQ(json.find('\n'), json.size() - 1);
  const std::string dot = RenderDot(report);
  EXPECT_FALSE(HasControlByte(dot)) << dot;
  // Inside a dot string the quote and the backslash are escaped, while the plain text checked
  // below shows them as they are.
  EXPECT_NE(dot.find("changed in A\\\"B\\\\C\u25D9"), std::string::npos) << dot;
  EXPECT_NE(json.find("\"control_file\":" + JsonString(kHostile)), std::string::npos);
  EXPECT_NE(text.find("A\"B\\C\u25D9"), std::string::npos);
}

// Two earlier copies that differ alike from the sector file showed the same table twice.
TEST(RenderReport, ListsTheSameChangesOnlyOnce) {
  CheckReport report = SmallReport();
  const ChangeSection changed = {
      "SECTTEMP.D8A", true, "", 2, {{1, std::nullopt, report.records[0]}}};
  report.before_holes = changed;
  report.before_permawarps = changed;
  // The file names differ on purpose: two sections count as the same by their changes, whatever
  // file they come from.
  report.before_permawarps.file_name = "HVSTWSEC.D8A";
  const std::string same = "(the same sectors and warps as listed above)";
  std::string text = RenderText(report);
  const size_t first = text.find("What the last worm hole");
  const size_t second = text.find("What the last PermaWarps");
  ASSERT_LT(first, second);
  // The first and the last match coincide unless the note stands in the text more than once.
  EXPECT_EQ(text.find(same), text.rfind(same)) << text;
  EXPECT_GT(text.find(same), second) << text;

  // Moving the one change to sector 2 is enough to make the lists differ, so the note must be gone
  // and both tables shown.
  report.before_permawarps.changes[0].sector = 2;
  text = RenderText(report);
  EXPECT_EQ(text.find(same), std::string::npos) << text;
}

}  // namespace
}  // namespace kx
