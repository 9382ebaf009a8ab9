// The report as aligned plain text, UTF-8.
#include <algorithm>
#include <cstdio>

#include "check/check_report.h"
#include "format/cp437.h"
#include "report/change_section.h"
#include "report/text_out.h"
#include "report/warp_changes.h"
#include "rules/night_journal.h"

namespace kx {
namespace {

// Stored names and messages are code page 437 and need this conversion before they go into the
// UTF-8 report; plain ASCII literals do not.
std::string Name(std::string_view cp437) { return Cp437ToUtf8(cp437); }

std::string Number(int64_t n) { return std::to_string(n); }

// Right-aligns each value in six columns: 93 gets four spaces before it. A value of six
// characters, such as -32768, still gets one space, so that neighbours don't run together.
std::string Slots(const WarpList& list) {
  std::string text;
  for (const int16_t value : list) {
    std::string cell = std::to_string(value);
    text += std::string(cell.size() < 6 ? 6 - cell.size() : 1, ' ') + cell;
  }
  return text;
}

// The heading with the count is written even for an empty set; the ranges and the note follow only
// when there is a sector to tell of.
void SectorSet(TextOut& out, std::string_view title, const std::vector<int>& sectors,
               std::string_view note = {}) {
  out.Heading(std::string(title) + ": " + Number(static_cast<int64_t>(sectors.size())));
  if (!sectors.empty()) out.Line(FormatRanges(sectors));
  if (!sectors.empty() && !note.empty()) out.Line(note);
}

// Each sector number, less one, is used as an index into the records, with no check here. A listed
// sector must therefore be at least 1 and have a record.
void ListsWith(TextOut& out, std::string_view title, const std::vector<int>& sectors,
               const std::vector<WarpWords>& records) {
  out.Heading(std::string(title) + ": " + Number(static_cast<int64_t>(sectors.size())));
  for (size_t i = 0; i < std::min(sectors.size(), kShownLines); ++i) {
    const int s = sectors[i];
    std::string label = "sector " + Number(s) + ":";
    // Pads short labels to 14 columns but doesn't cut a longer one: "sector 12:" has 10 characters
    // and gets 4 spaces.
    label.resize(std::max<size_t>(label.size(), 14), ' ');
    out.Line(label + Slots(MapWarps(records[s - 1])));
  }
  // Gets the full count, not the number shown, since only that tells whether lines were left out.
  out.More(sectors.size());
}

// What a stopped night left, for the line of the last night.
std::string LeftText(const std::string& changed) {
  // Any value not tested here, an empty one too, reads as a stop before the commit.
  if (changed == "committed") return "after its commit; the next start completes the night";
  if (changed == "done") return "with its night done and on the disk";
  return "before its commit; nothing was changed";
}

// The time and report pieces carry their own leading space or colon and are empty when there is
// nothing to tell, so the branches can append them without a test. A state not listed, an empty
// one included, reads as no night recorded.
std::string LastNightText(const LastNightView& n) {
  const std::string when = n.night.empty() ? "" : " (the run of " + NightTime(n.night) + ")";
  const std::string report = n.report.empty() ? "" : ": " + Name(n.report);
  std::string text;
  if (n.state == "finished") {
    text = "finished" + when;
  } else if (n.state == "stopped") {
    text = "stopped by an error " + LeftText(n.changed) + when + report;
  } else if (n.state == "signalled") {
    text = "stopped by a signal " + LeftText(n.changed) + when + report;
  } else if (n.state == "refused") {
    text = "refused to go on " + LeftText(n.changed) + when + report;
  } else if (n.state == "killed") {
    text = "killed (or its end could not be recorded) " + LeftText(n.changed) + when;
  } else if (n.state == "recovered") {
    text = "killed after its commit; the next start completed the night" + when;
  } else if (n.state == "unfinished") {
    text = "cut off; the next start finishes it" + when;
  } else if (n.state == "undone") {
    text = "taken back by kxkorvex --undo" + when;
  } else if (n.state == "failed") {
    text = "stopped before its first change: " + Name(n.report);
  } else {
    text = "no night recorded";
  }
  // The killed run is the one before the run told of above, so this is added to whatever text the
  // state gave.
  if (!n.killed.empty()) {
    text += "; the run before it, of " + NightTime(n.killed) + ", was killed " +
            (n.killed_changed == "done" ? "after its commit, and this run's start completed it"
                                        : "before its commit and changed nothing");
  }
  return text;
}

// The line under a change section's title after an undo: the copies are those the undone run
// left, and what they show is no longer in the universe.
std::string UndoneNote(const CheckReport& r) {
  // Empty for every other state; RenderText hands the result to both change sections.
  if (r.last_night.state != "undone") return "";
  return "The run of " + NightTime(r.last_night.night) +
         " was taken back by kxkorvex --undo: the copy below is\n  what that night (or the one "
         "before) left, and the changes it shows are not in the\n  universe now.";
}

// "Verdict: ..." and every finding, wrapped, so that the sysop reads the answer first.
void VerdictSection(TextOut& out, const CheckReport& r) {
  const std::vector<Finding> findings = Findings(r);
  const auto errors =
      static_cast<size_t>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
        return f.severity == Severity::kError;
      }));
  // Every finding that isn't an error counts as a warning, so a further, milder severity would
  // turn up here as a warning too.
  const size_t warnings = findings.size() - errors;
  const auto count = [](size_t n, const char* what) {
    return Number(static_cast<int64_t>(n)) + " " + what + (n == 1 ? "" : "s");
  };
  out.Heading("Universe health report for " + Name(r.control_name));
  // Errors decide the verdict here, while the JSON report asks IsSound; a change to what makes a
  // universe unsound has to keep the two in step.
  if (errors > 0) {
    out.Line("Verdict: NOT sound: " + count(errors, "error") +
             (warnings > 0 ? " and " + count(warnings, "warning") : "") + ".");
  } else if (warnings > 0) {
    out.Line("Verdict: sound, but " + count(warnings, "warning") +
             (warnings == 1 ? " needs" : " need") + " a look.");
  } else {
    out.Line("Verdict: sound.");
  }
  for (const Finding& f : findings) {
    out.Wrapped(std::string(SeverityName(f.severity)) + ": ", Name(f.text));
  }
  out.Field("Last night", LastNightText(r.last_night));
}

void WarpsSection(TextOut& out, const CheckReport& r) {
  const WarpAnalysis& w = r.warps;
  out.Heading("Universe");
  out.Field("Sector file", Name(r.sector_file_name));
  const auto records = static_cast<int64_t>(r.records.size());
  out.Field("Sectors",
            Number(records) + " (Number Of Sectors In Game: " + Number(w.sector_count) + ")");
  if (r.trailing_bytes != 0) {
    out.Field("Cut-short sector", Number(r.trailing_bytes) + " bytes at the end of the file");
  }
  out.Field("Warps", Number(w.warp_count));

  // Lists at most kShownLines warps but puts the full count in the heading and gives it to More.
  const auto bad_warps = [&out](const std::string& heading, const std::vector<BadWarp>& warps) {
    out.Heading(heading + ": " + Number(static_cast<int64_t>(warps.size())));
    for (size_t i = 0; i < std::min(warps.size(), kShownLines); ++i) {
      const BadWarp& bad = warps[i];
      out.Line("sector " + Number(bad.sector) + ", warp " + Number(bad.slot) + " leads to " +
               Number(bad.value));
    }
    out.More(warps.size());
  };
  bad_warps("Warps that lead outside the universe", w.out_of_range);
  // Told beside the error on the missing records, so that the counts agree with it.
  if (w.sectors_with_record < w.sector_count) {
    // The JSON report writes this list in any case; here it appears only when there are fewer
    // records than sectors in the game.
    bad_warps("Warps that lead to sectors without a record", w.to_missing_record);
  }
  ListsWith(out, "Sectors with an empty warp before a filled one", w.gaps, r.records);
  ListsWith(out, "Sectors with two warps to one sector", w.repeats, r.records);
  SectorSet(out, "Sectors without any warp out", w.no_warp_out);

  out.Heading("One-way warps: " + Number(w.one_way_count));
  std::string first;
  for (const OneWayWarp& warp : w.one_way_first) {
    if (!first.empty()) first += ", ";
    first += Number(warp.from) + " -> " + Number(warp.to);
  }
  // one_way_first can stop short of the full count; the dots tell the reader that there are more
  // warps than those written.
  if (!first.empty()) out.Line(first + (w.one_way_count > kOneWayShown ? ", ..." : ""));

  SectorSet(out, "Sectors not reachable from sector 1", w.unreachable);
  std::string black_hole_note;
  if (r.black_hole.data && r.black_hole.data->values_read >= 1) {
    const int hole = r.black_hole.data->values[0];
    // The binary search relies on cannot_reach_first being in ascending order; otherwise the note
    // could be missed.
    if (std::binary_search(w.cannot_reach_first.begin(), w.cannot_reach_first.end(), hole)) {
      black_hole_note =
          "(sector " + Number(hole) + " is the black hole, whose warps lead to itself)";
    }
  }
  SectorSet(out, "Sectors from which sector 1 cannot be reached", w.cannot_reach_first,
            black_hole_note);
  out.Heading("Largest group of sectors that all reach each other: " +
              Number(static_cast<int64_t>(w.largest_group.size())) + " sectors (" +
              Number(w.group_count) + (w.group_count == 1 ? " group" : " groups") + " in all)");
  if (!w.largest_group.empty()) out.Line(FormatRanges(w.largest_group));
}

// The hole steps' six slots, which begin one word before the warps the game follows.
void HoleWarpsField(TextOut& out, const std::optional<WarpList>& warps) {
  out.Field("Hole slots 1-6 now", warps ? Slots(*warps) : "(no such sector)");
}

// The error is tested before the data, because a file that can't be read may also have no data and
// would otherwise be told as not there yet.
void HolesSection(TextOut& out, const CheckReport& r) {
  const BlackHoleView& b = r.black_hole;
  out.Heading("Black hole");
  out.Field("Black Hole", b.switched_on ? "on" : "off");
  out.Field("Data file", Name(b.file_name));
  if (!b.error.empty()) {
    out.Field("State", "cannot be read: " + Name(b.error));
  } else if (!b.data) {
    out.Field("State", "not there yet: the next run starts the first black hole");
  } else {
    const BlackHoleData& d = *b.data;
    if (d.values_read < 7) {
      out.Field("State", "short: " + Number(d.values_read) +
                             " of 7 values (the run restores 1 into each slot not in the file)");
    }
    if (d.values_read >= 1) out.Field("Sector", Number(d.values[0]));
    // Slots prints all six saved slots, read or not, so a short file gets a note on how many came
    // from it. The sector is one of the values read: with values_read 4 the note says "only 3 in
    // the file".
    if (d.values_read >= 2) {
      WarpList saved{};
      std::copy(d.values.begin() + 1, d.values.end(), saved.begin());
      std::string text = Slots(saved);
      if (d.values_read < 7) text += "  (only " + Number(d.values_read - 1) + " in the file)";
      out.Field("Saved warps", text);
    }
    // Without the first value there is no sector whose slots could be shown.
    if (d.values_read >= 1) HoleWarpsField(out, b.warps_now);
  }
  const WormHoleView& h = r.worm_hole;
  out.Heading("Worm hole");
  out.Field("Worm Hole", h.switched_on ? "on" : "off");
  out.Field("Sector", Number(h.sector));
  HoleWarpsField(out, h.warps_now);
}

void SettingsSection(TextOut& out, const CheckReport& r) {
  const SettingsView& s = r.settings;
  out.Heading("Game settings drawn by the randomisers");
  out.Field("Settings file", Name(s.file_name));
  if (!s.error.empty()) {
    out.Field("State", "cannot be read: " + Name(s.error));
    return;
  }
  // The widths match the format of the rows: 22 plus 1 plus 7 puts the end of Value at column 30,
  // so a change to one needs the other.
  out.Line("Setting                  Value  Randomiser   Lower   Upper");
  for (const SettingView& v : s.settings) {
    char line[128];
    // A row longer than 127 characters is cut, not written past the end, since snprintf is given
    // the size of the buffer.
    std::snprintf(line, sizeof line, "%-22s %7d  %-10s %7d %7d%s", v.name.c_str(), v.value,
                  v.switched_on ? "on" : "off", v.low, v.high,
                  v.high < v.low ? "  (upper below lower)" : "");
    out.Line(line);
  }
  out.Line("(a randomiser draws from the lower limit up to one below the upper limit)");
}

}  // namespace

// The verdict comes first, and each section adds to the same TextOut in the order of the calls.
// The second change section is also given the data of the first, which itself gets nullptr in that
// place.
std::string RenderText(const CheckReport& r) {
  TextOut out;
  VerdictSection(out, r);
  WarpsSection(out, r);
  HolesSection(out, r);
  SettingsSection(out, r);
  const std::string undone = UndoneNote(r);
  ChangesSection(out, r.before_holes, "What the last worm hole or black hole step changed",
                 "SECTTEMP.D8A holds the sector file as it was before its last rewrite by the\n"
                 "  worm hole or black hole step, of this run or an earlier one (not before\n"
                 "  PermaWarps; when both holes ran, after the worm hole and before the black\n"
                 "  hole). Hole slot 1 is the word just before a sector's first warp: the worm\n"
                 "  hole and black hole steps write their first warp there.",
                 nullptr, undone);
  ChangesSection(out, r.before_permawarps, "What the last PermaWarps step changed",
                 "The warp map's working copy holds the sector file as the last PermaWarps step\n"
                 "  read it, before its repairs and rewarps.",
                 &r.before_holes, undone);
  return out.text();
}

}  // namespace kx
