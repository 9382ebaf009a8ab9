// The report as aligned plain text, UTF-8.
#include <algorithm>
#include <cstdio>

#include "check/check_report.h"
#include "common/cp437.h"

namespace kx {
namespace {

// How many entries a text list shows before it sums up the rest.
constexpr size_t kShownLines = 20;

class TextOut {
 public:
  void Heading(std::string_view title) {
    if (!text_.empty()) text_ += '\n';
    text_ += title;
    text_ += '\n';
  }
  // "  label ....... value", the values in one column.
  void Field(std::string_view label, std::string_view value) {
    std::string line = "  " + std::string(label);
    line.resize(std::max<size_t>(line.size() + 1, 30), ' ');
    text_ += line + std::string(value) + '\n';
  }
  void Line(std::string_view line) {
    text_ += "  ";
    text_ += line;
    text_ += '\n';
  }
  void More(size_t total) {
    if (total > kShownLines) Line("... and " + std::to_string(total - kShownLines) + " more");
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

std::string Name(std::string_view cp437) { return Cp437ToUtf8(cp437); }

std::string Number(int64_t n) { return std::to_string(n); }

std::string Slots(const WarpList& list) {
  std::string text;
  for (const int16_t value : list) {
    std::string cell = std::to_string(value);
    text += std::string(cell.size() < 6 ? 6 - cell.size() : 1, ' ') + cell;
  }
  return text;
}

// The seven words at offsets 43 to 55: the word that only the hole features use as slot 1,
// then the warp map's six slots.
std::string Words(const std::optional<WarpWords>& words) {
  if (!words) return "      (no record)";
  std::string first = std::to_string((*words)[0]);
  first.insert(0, first.size() < 6 ? 6 - first.size() : 0, ' ');
  return first + " |" + Slots(MapWarps(*words));
}

void SectorSet(TextOut& out, std::string_view title, const std::vector<int>& sectors,
               std::string_view note = {}) {
  out.Heading(std::string(title) + ": " + Number(static_cast<int64_t>(sectors.size())));
  if (!sectors.empty()) out.Line(FormatRanges(sectors));
  if (!sectors.empty() && !note.empty()) out.Line(note);
}

void ListsWith(TextOut& out, std::string_view title, const std::vector<int>& sectors,
               const std::vector<WarpWords>& records) {
  out.Heading(std::string(title) + ": " + Number(static_cast<int64_t>(sectors.size())));
  for (size_t i = 0; i < std::min(sectors.size(), kShownLines); ++i) {
    const int s = sectors[i];
    std::string label = "sector " + Number(s) + ":";
    label.resize(std::max<size_t>(label.size(), 14), ' ');
    out.Line(label + Slots(MapWarps(records[s - 1])));
  }
  out.More(sectors.size());
}

void WarpsSection(TextOut& out, const CheckReport& r) {
  const WarpAnalysis& w = r.warps;
  out.Heading("Universe health report");
  out.Field("Control file", Name(r.control_name));
  out.Field("Sector file", Name(r.sector_file_name));
  const auto records = static_cast<int64_t>(r.records.size());
  std::string records_line = Number(records) + " (SectorCount " + Number(w.sector_count) + ")";
  if (records < w.sector_count) records_line += ", records missing";
  if (records > w.sector_count) {
    records_line += ", records past the last sector are not checked";
  }
  out.Field("Records", records_line);
  if (r.trailing_bytes != 0) {
    out.Field("Partial record", Number(r.trailing_bytes) + " bytes at the end of the file");
  }
  out.Field("Warps", Number(w.warp_count) + " (warp map column, offsets 45 to 55)");

  out.Heading("Warps out of range (outside 0 to " + Number(w.sector_count) +
              "): " + Number(static_cast<int64_t>(w.out_of_range.size())));
  for (size_t i = 0; i < std::min(w.out_of_range.size(), kShownLines); ++i) {
    const BadWarp& bad = w.out_of_range[i];
    out.Line("sector " + Number(bad.sector) + " slot " + Number(bad.slot) + ": " +
             Number(bad.value));
  }
  out.More(w.out_of_range.size());
  ListsWith(out, "Lists with gaps", w.gaps, r.records);
  ListsWith(out, "Lists with repeated sectors", w.repeats, r.records);
  SectorSet(out, "Sectors without any warp out", w.no_warp_out);

  out.Heading("One-way warps: " + Number(w.one_way_count));
  std::string first;
  for (const OneWayWarp& warp : w.one_way_first) {
    if (!first.empty()) first += ", ";
    first += Number(warp.from) + " -> " + Number(warp.to);
  }
  if (!first.empty()) out.Line(first + (w.one_way_count > kOneWayShown ? ", ..." : ""));

  SectorSet(out, "Sectors not reachable from sector 1", w.unreachable);
  std::string black_hole_note;
  if (r.black_hole.data && r.black_hole.data->values_read >= 1) {
    const int hole = r.black_hole.data->values[0];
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

void HoleWarpsField(TextOut& out, const std::optional<WarpList>& warps) {
  out.Field("Warps now (offsets 43-53)", warps ? Slots(*warps) : "(no record)");
}

void HolesSection(TextOut& out, const CheckReport& r) {
  const BlackHoleView& b = r.black_hole;
  out.Heading("Black hole");
  out.Field("Black Hole", b.switched_on ? "on" : "off");
  out.Field("Data file", Name(b.file_name));
  if (!b.data) {
    out.Field("State", "missing or cannot be opened");
  } else {
    const BlackHoleData& d = *b.data;
    if (d.values_read < 7) {
      out.Field("State", "short: " + Number(d.values_read) +
                             " of 7 values (the run restores 1 into each slot not in the file)");
    }
    if (d.values_read >= 1) out.Field("Sector", Number(d.values[0]));
    if (d.values_read >= 2) {
      WarpList saved{};
      std::copy(d.values.begin() + 1, d.values.end(), saved.begin());
      std::string text = Slots(saved);
      if (d.values_read < 7) text += "  (only " + Number(d.values_read - 1) + " in the file)";
      out.Field("Saved warps", text);
    }
    if (d.values_read >= 1) HoleWarpsField(out, b.warps_now);
  }
  const WormHoleView& h = r.worm_hole;
  out.Heading("Worm hole");
  out.Field("Worm Hole", h.switched_on ? "on" : "off");
  out.Field("Sector", Number(h.sector));
  HoleWarpsField(out, h.warps_now);
  if (!h.warps_now && h.switched_on) {
    out.Line("The worm hole step stops the run: the sector file holds no record of this sector.");
  }
}

void SettingsSection(TextOut& out, const CheckReport& r) {
  const SettingsView& s = r.settings;
  out.Heading("Game settings drawn by the randomisers");
  out.Field("Settings file", Name(s.file_name));
  if (!s.error.empty()) {
    out.Field("State", "cannot be read: " + Name(s.error));
    return;
  }
  out.Line("Setting                 Offset   Value  Randomiser   Lower   Upper");
  for (const SettingView& v : s.settings) {
    char line[128];
    std::snprintf(line, sizeof line, "%-22s %7d %7d  %-10s %7d %7d%s", v.name.c_str(), v.offset,
                  v.value, v.switched_on ? "on" : "off", v.low, v.high,
                  v.high < v.low ? "  (upper below lower)" : "");
    out.Line(line);
  }
  out.Line("(a randomiser draws from the lower limit up to one below the upper limit)");
}

void ReadOnlySection(TextOut& out, const CheckReport& r) {
  if (r.read_only_files.empty()) return;
  out.Heading("Files the run cannot open for writing (it treats them as missing)");
  for (const std::string& name : r.read_only_files) out.Line(Name(name));
}

// `shown_above` is a section already shown; when this one holds the very same changes (the two
// earlier copies were alike, as after a run whose holes changed nothing) they are not listed
// twice.
void ChangesSection(TextOut& out, const ChangeSection& c, std::string_view title,
                    std::string_view meaning, const ChangeSection* shown_above = nullptr) {
  out.Heading(title);
  out.Field("Earlier copy", Name(c.file_name));
  if (!c.present) {
    out.Field("State", c.note);
    return;
  }
  out.Line(meaning);
  out.Field("Sectors changed", Number(static_cast<int64_t>(c.changes.size())));
  if (c.changes.empty()) return;
  if (shown_above != nullptr && shown_above->present && shown_above->changes == c.changes) {
    out.Line("(the same sectors and warps as listed above)");
    return;
  }
  out.Line("Sector   before: @43 | slots 1-6 (@45-55)              after: @43 | slots 1-6");
  for (size_t i = 0; i < std::min(c.changes.size(), kShownLines * 5); ++i) {
    const SectorChange& change = c.changes[i];
    std::string line = Number(change.sector);
    line.resize(std::max<size_t>(line.size(), 6), ' ');
    std::string before = Words(change.before);
    before.resize(std::max<size_t>(before.size(), 50), ' ');
    out.Line(line + " " + before + Words(change.after));
  }
  if (c.changes.size() > kShownLines * 5) {
    out.Line("... and " + Number(static_cast<int64_t>(c.changes.size() - kShownLines * 5)) +
             " more");
  }
}

}  // namespace

std::string RenderText(const CheckReport& r) {
  TextOut out;
  WarpsSection(out, r);
  HolesSection(out, r);
  SettingsSection(out, r);
  ReadOnlySection(out, r);
  ChangesSection(
      out, r.before_holes, "What the last worm hole or black hole step changed",
      "SECTTEMP.D8A holds the sector file as it was before its last rewrite by the\n"
      "  worm hole or black hole step, of this run or an earlier one (not before PermaWarps;\n"
      "  when both holes ran, after the worm hole and before the black hole).");
  ChangesSection(out, r.before_permawarps, "What the last PermaWarps step changed",
                 "The warp map's working copy holds the sector file as the last PermaWarps step\n"
                 "  read it, before its repairs and rewarps.",
                 &r.before_holes);
  const std::vector<std::string> findings = Findings(r);
  if (findings.empty()) {
    out.Heading("Result: the universe is sound");
  } else {
    out.Heading("Result: the universe is NOT sound");
    for (const std::string& finding : findings) out.Line(finding);
  }
  if (!r.settings.error.empty()) out.Line("The game settings file could not be read.");
  return out.text();
}

}  // namespace kx
