// The report as one JSON object, UTF-8, for scripts.
#include <cstdio>

#include "check/check_report.h"
#include "format/cp437.h"

namespace kx {
namespace {

// Writes JSON values with the commas between them; members and elements are added in order.
class JsonOut {
 public:
  // Separate runs before the bracket, so that the comma counts for the new container in its
  // parent. Setting first_ again then lets the first item inside go without one.
  void Open(char bracket) {
    Separate();
    text_ += bracket;
    first_ = true;
  }
  // No stack of levels is needed: whatever was just closed was itself an item of its parent, so
  // the next item there takes a comma, even when the closed container was empty.
  void Close(char bracket) {
    text_ += bracket;
    first_ = false;
  }
  // Returns the writer so that the value can be chained. Each key needs exactly one value after
  // it, from a chained call or a helper such as Words; nothing here checks that.
  JsonOut& Key(std::string_view name) {
    Separate();
    text_ += JsonString(name);
    text_ += ':';
    first_ = true;  // the value follows without a comma
    return *this;
  }
  // Adds the value unquoted and unchecked, so it must already be valid JSON text. Int, Bool, Null
  // and String all pass through here to get their comma.
  void Raw(std::string_view value) {
    Separate();
    text_ += value;
  }
  void Int(int64_t value) { Raw(std::to_string(value)); }
  void Bool(bool value) { Raw(value ? "true" : "false"); }
  void Null() { Raw("null"); }
  // Takes code page 437 text, because JsonString converts it. Text that is already UTF-8 would be
  // converted a second time and its non-ASCII letters garbled.
  void String(std::string_view cp437) { Raw(JsonString(cp437)); }
  void Ints(const auto& values) {
    Open('[');
    for (const auto value : values) Int(value);
    Close(']');
  }
  // Sectors as runs: [[1,10],[12,12]].
  void Sectors(const std::vector<int>& sectors) {
    Open('[');
    for (const auto& [first, last] : SectorRanges(sectors)) {
      Open('[');
      Int(first);
      Int(last);
      Close(']');
    }
    Close(']');
  }
  std::string text() const { return text_ + '\n'; }

 private:
  void Separate() {
    if (!first_) text_ += ',';
    first_ = false;
  }

  std::string text_;
  // True when the next item takes no comma: at the start, after an opening bracket and after a
  // key.
  bool first_ = true;
};

// Writes the value for a key the caller has already written: null when that side holds no record
// for the sector, otherwise word 0 on its own and words 1 to 6 as the slots.
void Words(JsonOut& out, const std::optional<WarpWords>& words) {
  if (!words) return out.Null();
  out.Open('{');
  out.Key("offset_43").Int((*words)[0]);
  out.Key("slots").Ints(MapWarps(*words));
  out.Close('}');
}

// A script has to look at "present" first: a missing copy gives only a note, and the records and
// changed keys are left out, not written empty.
void Changes(JsonOut& out, const ChangeSection& c) {
  out.Open('{');
  out.Key("file").String(c.file_name);
  out.Key("present").Bool(c.present);
  if (!c.present) {
    out.Key("note").String(c.note);
  } else {
    out.Key("records").Int(static_cast<int64_t>(c.before_records));
    out.Key("changed").Open('[');
    for (const SectorChange& change : c.changes) {
      out.Open('{');
      out.Key("sector").Int(change.sector);
      out.Key("before");
      Words(out, change.before);
      out.Key("after");
      Words(out, change.after);
      out.Close('}');
    }
    out.Close(']');
  }
  out.Close('}');
}

// Adds its keys straight to the object that RenderJson has open, unlike Changes and Settings,
// which write an object of their own after a key.
void Warps(JsonOut& out, const CheckReport& r) {
  const WarpAnalysis& w = r.warps;
  out.Key("records").Int(static_cast<int64_t>(r.records.size()));
  out.Key("trailing_bytes").Int(r.trailing_bytes);
  out.Key("sector_count").Int(w.sector_count);
  out.Key("warp_count").Int(w.warp_count);
  for (const auto& [key, warps] : {std::pair{"out_of_range", &w.out_of_range},
                                   std::pair{"to_missing_record", &w.to_missing_record}}) {
    out.Key(key).Open('[');
    for (const BadWarp& bad : *warps) {
      out.Open('{');
      out.Key("sector").Int(bad.sector);
      out.Key("slot").Int(bad.slot);
      out.Key("value").Int(bad.value);
      out.Close('}');
    }
    out.Close(']');
  }
  out.Key("gaps").Sectors(w.gaps);
  out.Key("repeats").Sectors(w.repeats);
  out.Key("no_warp_out").Sectors(w.no_warp_out);
  out.Key("one_way").Open('{');
  out.Key("count").Int(w.one_way_count);
  out.Key("first").Open('[');
  for (const OneWayWarp& warp : w.one_way_first) {
    out.Open('[');
    out.Int(warp.from);
    out.Int(warp.to);
    out.Close(']');
  }
  out.Close(']');
  out.Close('}');
  out.Key("unreachable_from_sector_1").Sectors(w.unreachable);
  out.Key("cannot_reach_sector_1").Sectors(w.cannot_reach_first);
  out.Key("largest_group").Sectors(w.largest_group);
  out.Key("group_count").Int(w.group_count);
}

void OptionalSlots(JsonOut& out, const std::optional<WarpList>& slots) {
  if (slots) return out.Ints(*slots);
  out.Null();
}

void Holes(JsonOut& out, const CheckReport& r) {
  const BlackHoleView& b = r.black_hole;
  out.Key("black_hole").Open('{');
  out.Key("on").Bool(b.switched_on);
  out.Key("file").String(b.file_name);
  // A file that gave an error counts as present, so "present" can be true while the values are
  // left out.
  out.Key("present").Bool(b.data.has_value() || !b.error.empty());
  if (!b.error.empty()) out.Key("error").String(b.error);
  if (b.data) {
    out.Key("values_read").Int(b.data->values_read);
    out.Key("sector");
    if (b.data->values_read >= 1) {
      out.Int(b.data->values[0]);
    } else {
      out.Null();
    }
    out.Key("saved_slots").Open('[');
    // Slots the file was too short for become null instead of a made-up number. With values_read
    // 3, values 1 and 2 are written and four nulls follow, so the array has six elements for every
    // length.
    for (int i = 1; i < 7; ++i) {
      if (i < b.data->values_read) {
        out.Int(b.data->values[i]);
      } else {
        out.Null();
      }
    }
    out.Close(']');
    out.Key("slots_now");
    OptionalSlots(out, b.warps_now);
  }
  out.Close('}');
  out.Key("worm_hole").Open('{');
  out.Key("on").Bool(r.worm_hole.switched_on);
  out.Key("sector").Int(r.worm_hole.sector);
  out.Key("slots_now");
  OptionalSlots(out, r.worm_hole.warps_now);
  out.Close('}');
}

void Settings(JsonOut& out, const SettingsView& s) {
  out.Open('{');
  out.Key("file").String(s.file_name);
  if (!s.error.empty()) out.Key("error").String(s.error);
  out.Key("values").Open('[');
  for (const SettingView& v : s.settings) {
    out.Open('{');
    out.Key("name").String(v.name);
    out.Key("offset").Int(v.offset);
    out.Key("value").Int(v.value);
    out.Key("on").Bool(v.switched_on);
    out.Key("low").Int(v.low);
    out.Key("high").Int(v.high);
    out.Close('}');
  }
  out.Close(']');
  out.Close('}');
}

}  // namespace

// Converts first and escapes afterwards, byte by byte. That works because every byte of a
// multi-byte UTF-8 character is 0x80 or above and so can't be taken for a quote, a backslash or a
// control character.
std::string JsonString(std::string_view text) {
  const std::string utf8 = Cp437ToUtf8(text);
  std::string quoted = "\"";
  for (const char c : utf8) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

std::string RenderJson(const CheckReport& r) {
  JsonOut out;
  // Taken once, so that "sound" and the list of findings are drawn from the same result.
  const std::vector<Finding> findings = Findings(r);
  out.Open('{');
  out.Key("schema_version").Int(kJsonSchemaVersion);
  out.Key("control_file").String(r.control_name);
  out.Key("sector_file").String(r.sector_file_name);
  out.Key("sound").Bool(IsSound(findings));
  out.Key("findings").Open('[');
  for (const Finding& finding : findings) {
    out.Open('{');
    out.Key("code").String(finding.code);
    out.Key("severity").String(SeverityName(finding.severity));
    out.Key("sectors").Sectors(finding.sectors);
    out.Key("text").String(finding.text);
    out.Close('}');
  }
  out.Close(']');
  out.Key("last_night").Open('{');
  out.Key("state").String(r.last_night.state);
  out.Key("night").String(r.last_night.night);
  out.Key("report").String(r.last_night.report);
  out.Close('}');
  out.Key("preflight").Open('[');
  for (const PreflightResult& result : r.preflight.Results()) {
    out.Open('{');
    out.Key("file").String(result.file);
    out.Key("path").String(result.path);
    out.Key("what").String(result.what);
    out.Key("passed").Bool(result.passed);
    out.Key("reason").String(result.reason);
    out.Key("stops").Bool(result.stops);
    out.Close('}');
  }
  out.Close(']');
  Warps(out, r);
  Holes(out, r);
  out.Key("settings");
  Settings(out, r.settings);
  out.Key("read_only_files").Open('[');
  for (const WriteRefusal& refusal : r.read_only_files) out.String(refusal.file_name);
  out.Close(']');
  out.Key("changed_since_secttemp");
  Changes(out, r.before_holes);
  out.Key("changed_since_working_copy");
  Changes(out, r.before_permawarps);
  out.Close('}');
  return out.text();
}

}  // namespace kx
