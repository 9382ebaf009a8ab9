// What the report found, in plain words: damage to the universe, files and settings on which the
// next run stops, and settings with which it goes on but does less than the sysop may expect.
#include <algorithm>
#include <cerrno>
#include <numeric>

#include "check/check_report.h"
#include "files/dos_error.h"
#include "files/dos_file.h"
#include "format/black_hole_file.h"
#include "rules/night_journal.h"
#include "rules/preflight.h"

namespace kx {
namespace {

// How many bad warps a finding's text names before it sums up the rest.
constexpr size_t kNamedWarps = 5;

std::string Number(int64_t n) { return std::to_string(n); }

// The singular is for exactly 1, so 0 takes the plural: "0 records", "1 record", "2 records".
std::string Count(size_t n, const char* one, const char* many) {
  return Number(static_cast<int64_t>(n)) + " " + (n == 1 ? one : many);
}

// The sector numbers from first to last, both included: Span(4, 6) gives 4, 5, 6. When last lies
// below first the size is held at 0, because a negative length cast to size_t would ask for a huge
// vector.
std::vector<int> Span(int first, int last) {
  std::vector<int> sectors(static_cast<size_t>(std::max(last - first + 1, 0)));
  std::iota(sectors.begin(), sectors.end(), first);
  return sectors;
}

// Collects findings in the order the checks below add them. The severity is fixed by the method
// called, and it matters beyond the wording: an error makes the universe unsound for IsSound, a
// warning does not.
class FindingList {
 public:
  void Error(std::string code, std::string text, std::vector<int> sectors = {}) {
    findings_.push_back({std::move(code), Severity::kError, std::move(sectors), std::move(text)});
  }
  void Warning(std::string code, std::string text, std::vector<int> sectors = {}) {
    findings_.push_back({std::move(code), Severity::kWarning, std::move(sectors), std::move(text)});
  }
  // Errors first; within a severity the order in which they were found.
  std::vector<Finding> Done() {
    // The comparison is true only for an error set against a non-error. Two findings of equal
    // severity compare as equal, and the stable sort then keeps them in the order of the calls in
    // Findings.
    std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
      return a.severity == Severity::kError && b.severity != Severity::kError;
    });
    // Moves the findings out instead of copying them, so Done belongs at the very end, after the
    // last Error or Warning.
    return std::move(findings_);
  }

 private:
  std::vector<Finding> findings_;
};

// The first few of `warps` in words, "sector S warp K leads to T", and the sectors they leave
// from added to `sectors`.
std::string NamedWarps(const std::vector<BadWarp>& warps, std::vector<int>& sectors) {
  std::string named;
  for (size_t i = 0; i < warps.size(); ++i) {
    const BadWarp& bad = warps[i];
    // Looks only at the last sector added, so repeats are dropped when bad warps of one sector
    // stand next to each other. This runs for warps beyond the named ones too: with 8 bad warps
    // the text names 5 and ends in ", ...", while `sectors` still covers the sectors of all 8.
    if (sectors.empty() || sectors.back() != bad.sector) sectors.push_back(bad.sector);
    if (i < kNamedWarps) {
      named += (i == 0 ? "" : ", ") + ("sector " + Number(bad.sector) + " warp " +
                                       Number(bad.slot) + " leads to " + Number(bad.value));
    }
  }
  if (warps.size() > kNamedWarps) named += ", ...";
  return named;
}

// Sets the number of records in the file against the number of sectors in the control record,
// which gives at most one of the first three findings. The checks after them stand on their own,
// so a file can be short of records, end in a partial record and hold bad warps in the same
// report.
void SectorFileFindings(const CheckReport& r, FindingList& out) {
  const WarpAnalysis& w = r.warps;
  const ControlRecord& c = r.control;
  const auto records = static_cast<int>(r.records.size());
  if (w.sector_count < 1) {
    out.Error("sector_count_invalid",
              "Number Of Sectors In Game is " + Number(w.sector_count) +
                  ": there is no sector to check. Set it in kxedit to the number of sectors of "
                  "your game.");
  } else if (records < w.sector_count) {
    // With 100 sectors set and 90 records read, this names sectors 91 to 100, and the finding
    // carries the same span as its sector list.
    std::string text = "Number Of Sectors In Game is " + Number(w.sector_count) +
                       ", but the sector file holds only " + Count(records, "record", "records") +
                       ": sectors " + FormatRanges(Span(records + 1, w.sector_count)) +
                       " do not exist.";
    if (!w.to_missing_record.empty()) {
      // Filled because NamedWarps asks for it, then left unused: this finding marks the missing
      // sectors, not those whose warps lead there.
      std::vector<int> from;
      text += " " + Count(w.to_missing_record.size(), "warp leads", "warps lead") + " there now (" +
              NamedWarps(w.to_missing_record, from) + ").";
    }
    // Either setting is enough to stop the run. When both are on, the text names the Worm Hole
    // alone.
    if (r.worm_hole.switched_on || c.PermaWarpsOn) {
      text += r.worm_hole.switched_on ? " With the Worm Hole on" : " With PermaWarps on";
      text += ", whose warps would lead there, the run stops.";
    }
    out.Error("records_missing", text, Span(records + 1, w.sector_count));
  } else if (records > w.sector_count) {
    // A warning, since the extra records do no damage: with 100 sectors set and 120 records,
    // sectors 101 to 120 are simply left out of the check.
    out.Warning("records_beyond_sector_count",
                "The sector file holds " + Count(records, "record", "records") +
                    ", but Number Of Sectors In Game is " + Number(w.sector_count) + ": sectors " +
                    FormatRanges(Span(w.sector_count + 1, records)) +
                    " are not checked here, and no warp that the worm hole or PermaWarps draws "
                    "leads there. Set Number Of Sectors In Game in kxedit to " +
                    Number(records) + " if they belong to the game.",
                Span(w.sector_count + 1, records));
  }
  if (r.trailing_bytes != 0) {
    out.Error("partial_record",
              "The sector file ends in " + Count(r.trailing_bytes, "byte", "bytes") +
                  " that make no whole sector: it was cut short or damaged. The worm hole and "
                  "black hole steps stop the run on such a file.");
  }
  if (!w.out_of_range.empty()) {
    std::vector<int> sectors;
    const std::string named = NamedWarps(w.out_of_range, sectors);
    std::string text = Count(w.out_of_range.size(), "warp leads", "warps lead") +
                       " outside the universe of " + Number(w.sector_count) + " sectors (" + named +
                       ").";
    // The warps are an error either way; PermaWarps changes only what the text says will happen to
    // them next.
    text += c.PermaWarpsOn
                ? " The next run's PermaWarps step points each at sector 1 and tells "
                  "the players."
                : " They stay so until a run with PermaWarps on points them at sector 1.";
    out.Error("warp_out_of_range", text, sectors);
  }
  if (!w.unreachable.empty()) {
    out.Error("sector_unreachable",
              Count(w.unreachable.size(), "sector", "sectors") +
                  " cannot be reached from sector 1 by following warps: " +
                  FormatRanges(w.unreachable) + ".",
              w.unreachable);
  }
}

// The words for a role as they stand in the middle of a sentence; callers put "The" or "the" in
// front. The switch has no default, so a compiler that checks enum switches can point out a role
// added later, and the last return covers a value outside the enum.
std::string RoleText(WriteRefusal::Role role) {
  switch (role) {
    case WriteRefusal::Role::kSectorFile:
      return "sector file";
    case WriteRefusal::Role::kSettingsFile:
      return "game settings file";
    case WriteRefusal::Role::kBlackHoleFile:
      return "black-hole data file";
    case WriteRefusal::Role::kSysopLog:
      return "sysop log";
    case WriteRefusal::Role::kUserLog:
      return "user log";
    case WriteRefusal::Role::kDirectory:
      return "directory";
  }
  return "file";
}

// Whether the run's presence test finds the game settings file; when it does not, that finding
// says why and a failed read of it says nothing more.
bool SettingsPresent(const CheckReport& r) {
  // Relies on the game settings file being the first entry of the presence list. An empty list
  // counts as present, which also keeps front() from being called on an empty vector; a read error
  // of the settings file is then still reported.
  return r.preflight.presence.empty() || r.preflight.presence.front().found();
}

// Sorts errno values by what the sysop has to mend: a path that is not there, a right that is
// lacking, or something else. PreflightFindings puts "control_" in front for the control file, so
// EACCES on it becomes "control_file_not_writable".
const char* PresenceCode(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "file_missing";
    case EACCES:
    case EPERM:
    case EROFS:
      return "file_not_writable";
    default:
      return "file_unusable";
  }
}

// A refusal may run over several lines, while a finding's text is one sentence after another on a
// single line.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// The presence tests of files on a file system mounted read-only.
std::vector<const PresenceTest*> ReadOnlyMountTests(const CheckReport& r) {
  // The pointers lead into the report, so they hold only as long as `r` does. The control file
  // comes first, then the others in the order of the presence tests; ReadOnlyMountFinding takes
  // its directory from the front entry.
  std::vector<const PresenceTest*> tests;
  if (r.control_test.error == EROFS) tests.push_back(&r.control_test);
  for (const PresenceTest& test : r.preflight.presence) {
    if (test.error == EROFS) tests.push_back(&test);
  }
  return tests;
}

// The files of the run on a file system mounted read-only, as one finding: each would have its
// own, all with the same remedy.
void ReadOnlyMountFinding(const CheckReport& r, FindingList& out) {
  const std::vector<const PresenceTest*> tests = ReadOnlyMountTests(r);
  // AccessFindings asks the same question of the same list. If the two ever differed, a read-only
  // file would be reported twice or not at all.
  if (tests.empty()) return;
  std::string files;
  for (const PresenceTest* test : tests)
    files += (files.empty() ? "" : ", ") + std::string(test->what);
  for (const WriteRefusal& refusal : r.read_only_files) {
    // Only these two roles are added here, because the other files are among the presence tests
    // and already named by the loop above. The leading comma is right since `tests` is not empty,
    // and so neither is `files`.
    if (refusal.read_only_mount && (refusal.role == WriteRefusal::Role::kBlackHoleFile ||
                                    refusal.role == WriteRefusal::Role::kDirectory)) {
      files += ", the " + RoleText(refusal.role) +
               (refusal.role == WriteRefusal::Role::kDirectory ? " " + refusal.file_name : "");
    }
  }
  // The run stops on the first of them, unless it stopped on another file before.
  const PresenceTest* first = nullptr;
  // The control file goes before the presence list, so a failed control test decides where the run
  // stops, whatever the other tests found.
  if (!r.control_test.found()) {
    first = &r.control_test;
  } else if (const PresenceTest* missing = r.preflight.FirstMissing()) {
    first = missing;
  }
  std::string stop = " The run stops on them too.";
  // The exact message is quoted only when the first file the run stops on is itself on the
  // read-only mount. If the first missing file gives ENOENT and a later one EROFS, the general
  // sentence stays, because the run stops on the ENOENT file.
  if (first == &r.control_test && first->error == EROFS) {
    stop =
        " The run stops on the control file with \"Cannot find Config file!\" and changes "
        "nothing.";
  } else if (first != nullptr && first->error == EROFS && !r.preflight.tree_owner) {
    // Not said when there is a tree owner: the run as root is refused then, and root_refused tells
    // that story.
    stop = " The run stops with \"DID NOT FIND :" + first->name + "\" and changes nothing.";
  }
  const std::string directory = PrintableName(DirectoryOf(tests.front()->absolute));
  out.Error("file_system_read_only",
            "The file system that holds " + directory +
                " is mounted read-only, and the run opens its files there for writing (" + files +
                ")." + stop + " Remount it read-write (findmnt -T " + directory +
                " shows where it is mounted); kxkorvex changes the game's files in place.");
}

// Where the next run stops before its first change, as the run itself decides it.
void PreflightFindings(const CheckReport& r, FindingList& out) {
  const PreflightAnswer& p = r.preflight;
  ReadOnlyMountFinding(r, out);
  // EROFS is left out because ReadOnlyMountFinding has just told it, with the remedy that suits a
  // mount.
  if (!r.control_test.found() && r.control_test.error != EROFS) {
    out.Error(std::string("control_") + PresenceCode(r.control_test.error),
              PresenceNote(r.control_test) +
                  " The run stops on it with \"Cannot find Config "
                  "file!\".");
  }
  if (p.tree_owner) {
    out.Error("root_refused", "The universe belongs to user " + PrintableName(*p.tree_owner) +
                                  ": kxkorvex run as root stops on it. Run it as " +
                                  PrintableName(*p.tree_owner) + ".");
  }
  bool first = true;
  for (const PresenceTest& test : p.presence) {
    if (test.found()) continue;
    // A file on a read-only file system is told in that finding.
    if (test.error != EROFS) {
      out.Error(PresenceCode(test.error),
                PresenceNote(test) + (first ? " The run stops here with \"DID NOT FIND :" +
                                                  test.name + "\" and changes nothing."
                                            : " The run stops on it too."));
    }
    // Cleared for a read-only file as well, though it gets no finding here: the run stops on that
    // file first. With the tests found, EROFS, ENOENT in turn, the ENOENT file is therefore told
    // as "stops on it too".
    first = false;
  }
  if (p.refusal) {
    out.Error("run_refused", OneLine(*p.refusal) + " The run stops here and changes nothing.");
  }
}

// Tells what the pre-flight findings leave open: directories and the black-hole file that cannot
// be written, then files that are there but cannot be read.
void AccessFindings(const CheckReport& r, FindingList& out) {
  const bool read_only_mount = !ReadOnlyMountTests(r).empty();
  for (const WriteRefusal& refusal : r.read_only_files) {
    // Told with the read-only file system's own finding.
    if (read_only_mount && refusal.read_only_mount) continue;
    const std::string what = "The " + RoleText(refusal.role) + " " + refusal.file_name;
    switch (refusal.role) {
      case WriteRefusal::Role::kDirectory:
        out.Error("directory_not_writable",
                  what +
                      " does not let the run (as its owner) create and rename files in it: "
                      "the run stops at its first change.");
        break;
      case WriteRefusal::Role::kBlackHoleFile:
        // The same fault weighs differently: with Black Hole on the next run stops on it, so it is
        // an error; with it off it is a warning about a later night.
        if (r.black_hole.switched_on) {
          out.Error("file_not_writable",
                    what +
                        " cannot be opened for writing by the run (as its owner): the run "
                        "stops at the black hole step.");
        } else {
          out.Warning("file_not_writable",
                      what +
                          " cannot be opened for writing by the run (as its owner): once "
                          "Black Hole is switched on, the run stops at the black hole step.");
        }
        break;
      default:
        // One of the six files the run tests first: the pre-flight's finding names it.
        break;
    }
  }
  // A settings file that failed its presence test has its finding already, so the read error is
  // told only when that test passed.
  if (!r.settings.error.empty() && SettingsPresent(r)) {
    out.Error("file_unreadable", "The game settings file " + r.settings.file_name +
                                     " cannot be read (" + r.settings.error +
                                     "): the run stops on it as well.");
  }
  // An error whether Black Hole is on or off, unlike the write check above; the setting changes
  // the wording alone. ExitCodeOf looks at the same field.
  if (!r.black_hole.error.empty()) {
    std::string text = "The black-hole data file " + r.black_hole.file_name +
                       " is there but cannot be read (" + r.black_hole.error + ").";
    text += r.black_hole.switched_on ? " The run stops at the black hole step on it."
                                     : " Once Black Hole is switched on, the run stops on it.";
    out.Error("file_unreadable", text);
  }
}

// Rounds to the nearest whole percent by adding half of `whole` before the division: 5 of 8 gives
// (500 + 4) / 8 = 63. A small part that rounds to 0 is told as "under 1%", so it does not read as
// no chance: 1 of 300 gives (100 + 150) / 300 = 0. `whole` must not be 0.
std::string Percent(int part, int whole) {
  const int percent = (part * 100 + whole / 2) / whole;
  if (percent == 0 && part > 0) return "under 1%";
  return Number(percent) + "%";
}

void BlackHoleFindings(const CheckReport& r, FindingList& out) {
  const BlackHoleView& b = r.black_hole;
  if (!b.switched_on) return;
  const auto records = static_cast<int>(r.records.size());
  // The first value in the data file is the black hole's sector. Each later use of values[0]
  // depends on this flag, since the file can be there and hold no value.
  const bool has_sector = b.data && b.data->values_read >= 1;
  if (records < kLastBlackHole) {
    // Counts the sectors of the drawing range that lie past the last record. For a range of 5 to
    // 10, 8 records would leave 10 - 8 = 2 outside; with 3 records the max lifts the count to 4,
    // giving 10 - 4 = 6, the whole range and no more.
    const int outside = kLastBlackHole - std::max(records, kFirstBlackHole - 1);
    std::string text = "The black hole is drawn from sectors " + Number(kFirstBlackHole) + " to " +
                       Number(kLastBlackHole) + ", but the universe has " +
                       Count(records, "sector", "sectors") + ": ";
    text += outside == kBlackHoleChoices
                ? "it lands outside every night, and no sector becomes a black hole."
                : "it lands outside on about " + Percent(outside, kBlackHoleChoices) +
                      " of nights (" + Number(outside) + " of the " + Number(kBlackHoleChoices) +
                      " sectors it draws from), and no sector is a black hole until the next run.";
    if (has_sector) {
      const int sector = b.data->values[0];
      text += " The last run's black hole, sector " + Number(sector) +
              (sector >= 1 && sector <= records ? ", lies inside the universe."
                                                : ", lies outside the universe.");
    } else {
      text += " No run has drawn a black hole yet.";
    }
    out.Warning("black_hole_outside_range", text,
                has_sector ? std::vector<int>{b.data->values[0]} : std::vector<int>{});
  }
  // Separate from the range check above, so a small universe with a short data file gets both
  // warnings. Without a data file there is nothing to measure and no warning.
  if (b.data && b.data->values_read < 7) {
    std::string text = "The black-hole data file " + b.file_name + " holds only " +
                       Count(b.data->values_read, "value", "values") + " of 7: ";
    text += has_sector ? "the next run gives sector " + Number(b.data->values[0]) +
                             " a warp to sector 1 in place of each saved warp that is missing."
                       : "it names no black hole, so the next run erases none.";
    out.Warning("black_hole_file_short", text,
                has_sector ? std::vector<int>{b.data->values[0]} : std::vector<int>{});
  }
}

void WormHoleFindings(const CheckReport& r, FindingList& out) {
  const WormHoleView& h = r.worm_hole;
  if (!h.switched_on) return;
  const auto records = static_cast<int>(r.records.size());
  // Too high and too low are not alike: with 500 records, sector 501 stops the run and is an
  // error, while sector 0 is worked as sector 1 and is a warning. The warning therefore carries
  // sector 1 in its list, not the number that was set.
  if (h.sector > records) {
    out.Error("worm_hole_outside",
              "The worm hole is sector " + Number(h.sector) + ", but the sector file holds " +
                  Count(records, "sector", "sectors") +
                  ": the worm hole step stops the run. Set WormHole Location in kxedit to a "
                  "sector of the universe.",
              {h.sector});
  } else if (h.sector < 1) {
    out.Warning("worm_hole_below_1",
                "WormHole Location is " + Number(h.sector) +
                    ": the worm hole step works on sector 1 instead.",
                {1});
  }
}

void LimitFindings(const CheckReport& r, FindingList& out) {
  // An empty settings record is enough here, because the limits and switches come from the control
  // record. The check thus works even when the game settings file could not be read.
  for (const SettingView& v : DescribeSettings(SettingsRecord{}, r.control)) {
    // Equal limits pass: low 20 and high 20 is a range of one value. Low 50 and high 20 is
    // reversed and gets the warning, but only while the randomiser is switched on.
    if (!v.switched_on || v.high >= v.low) continue;
    out.Warning("limits_reversed", v.randomiser + " is on, but " + v.high_label + " (" +
                                       Number(v.high) + ") is below " + v.low_label + " (" +
                                       Number(v.low) +
                                       "): the run skips this randomiser every night. Swap the "
                                       "two limits in kxedit.");
  }
}

// Only a journal that cannot be used is an error, since runs stop on it. A closed journal or a
// night cut off part way is a warning: the next run can finish the work, and the universe may
// still count as sound.
void JournalFindings(const CheckReport& r, FindingList& out) {
  const JournalView& j = r.journal;
  if (!j.error.empty()) {
    out.Error("journal_unreadable", "The record of the last nights in " + r.control.BbsPath +
                                        kBackupFolderName + " cannot be used: " + j.error +
                                        " Every run and --undo stops on it.");
  }
  if (j.closed_to_this_user) {
    out.Warning("journal_closed",
                "The record of the last nights in " + r.control.BbsPath + kBackupFolderName +
                    " is its owner's alone, so this report cannot say whether a night was cut "
                    "off. Run kxcheck as the owner of the tree to see it.");
  }
  for (const std::string& name : j.unfinished_runs) {
    out.Warning("run_unfinished", "The run of " + NightTime(name) +
                                      " was cut off before its end. The next kxkorvex run, or "
                                      "kxkorvex --undo, finishes it before it changes anything.");
  }
  for (const std::string& name : j.unfinished_undos) {
    out.Warning("undo_unfinished", "An undo of the run of " + NightTime(name) +
                                       " was cut off part way. The next kxkorvex run, or "
                                       "kxkorvex --undo, finishes it before it changes anything.");
  }
}

// What a run that stopped left of its night, in a finding.
std::string LeftFinding(const std::string& changed) {
  if (changed == "committed") {
    return "its night was committed, and the next kxkorvex run, or kxkorvex --undo, completes it "
           "before it changes anything.";
  }
  if (changed == "done") return "its night is done and on the disk; kxkorvex --undo takes it back.";
  return "it changed nothing.";
}

// How the last night ended, when it did not end well, and nights named from a clock that ran
// ahead.
void LastNightFindings(const CheckReport& r, FindingList& out) {
  // The state picks at most one of the findings on how the night ended; a state not named below
  // adds none. They are all warnings, so a bad last night by itself does not change the exit code.
  const LastNightView& n = r.last_night;
  const std::string run = "The run of " + NightTime(n.night);
  // The report in brackets, without the full stop its own sentence may end in.
  const std::string said =
      n.report.ends_with('.') ? n.report.substr(0, n.report.size() - 1) : n.report;
  // Takes off a single full stop, because a colon follows the bracket: "disk full." becomes "
  // (disk full)". Without a report the brackets are left out altogether.
  const std::string report = said.empty() ? "" : " (" + said + ")";
  if (n.state == "failed") {
    out.Warning("last_run_failed",
                "The last run stopped before it changed anything; KX.ERR says: " + n.report +
                    ". Unless the cause is mended, the next run "
                    "stops there too.");
  } else if (n.state == "stopped") {
    out.Warning("last_run_stopped",
                run + " stopped on an error" + report + ": " + LeftFinding(n.changed));
  } else if (n.state == "signalled") {
    out.Warning("last_run_signalled",
                run + " was stopped by a signal" + report + ": " + LeftFinding(n.changed));
  } else if (n.state == "refused") {
    out.Warning("last_run_refused", run + " refused to go on" + report + ": " +
                                        LeftFinding(n.changed) +
                                        " Unless the cause is mended, the next run refuses too.");
  } else if (n.state == "killed") {
    // No report is quoted, since a killed run had no chance to write one.
    out.Warning("last_run_killed",
                run + " was killed before it could record its end: " + LeftFinding(n.changed));
  }
  // Does not depend on the state above: nights named ahead are told after a good last night too.
  for (const std::string& name : n.named_ahead) {
    out.Warning("night_named_ahead",
                "The run of " + NightTime(name) +
                    " is named from a clock later than now: the clock ran ahead then, or is set "
                    "back now. The nights keep the order they ran in; check the system clock.");
  }
}

}  // namespace

// Builds the whole list afresh from the report. The order of the calls is the order a reader sees
// within each severity, starting with what stops the next run before it changes anything. The
// sector findings are left out after a read error, because there are no records to judge then.
std::vector<Finding> Findings(const CheckReport& report) {
  FindingList out;
  PreflightFindings(report, out);
  if (report.sector_error.empty()) SectorFileFindings(report, out);
  AccessFindings(report, out);
  WormHoleFindings(report, out);
  BlackHoleFindings(report, out);
  LimitFindings(report, out);
  JournalFindings(report, out);
  LastNightFindings(report, out);
  return out.Done();
}

// Works out the findings again on each call; a caller that already holds the list can pass it to
// the overload below.
bool IsSound(const CheckReport& report) { return IsSound(Findings(report)); }

// Warnings do not count, and an empty list is sound because none_of is true for it.
bool IsSound(const std::vector<Finding>& findings) {
  return std::none_of(findings.begin(), findings.end(),
                      [](const Finding& f) { return f.severity == Severity::kError; });
}

// The order of the tests is the rule: a run that cannot start gives 2 even if a file was also
// unreadable, and an unreadable file gives 1 even if the universe is damaged too. Only when both
// tests pass do the findings choose between 0 and 2.
int ExitCodeOf(const CheckReport& report) {
  // Where the run stops before its first change the report says so, whatever it could not read.
  if (!report.preflight.RunGoesOn() || !report.control_test.found()) return 2;
  if (!report.settings.error.empty() || !report.black_hole.error.empty()) return 1;
  return IsSound(report) ? 0 : 2;
}

const char* SeverityName(Severity severity) {
  return severity == Severity::kError ? "error" : "warning";
}

}  // namespace kx
