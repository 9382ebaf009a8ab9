// The health report of one universe and what the last run changed in it, with its two forms:
// aligned plain text for the sysop and JSON for scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/control_record.h"
#include "report/change_section.h"
#include "report/settings_view.h"
#include "report/universe_files.h"
#include "report/warp_analysis.h"
#include "report/warp_changes.h"
#include "rules/preflight.h"

namespace kx {

// Names and texts hold code page 437 bytes as the files store them; the renderers turn them
// into UTF-8 and never let a control byte through.
struct BlackHoleView {
  std::string file_name;
  bool switched_on = false;
  std::optional<BlackHoleData> data;  // nothing when there is no data file
  std::string error;                  // why a data file that is there cannot be read
  std::optional<WarpList> warps_now;  // hole column of the named sector's record, if any
};

struct WormHoleView {
  int sector = 0;
  bool switched_on = false;
  std::optional<WarpList> warps_now;  // hole column of the sector's record, if any
};

struct SettingsView {
  std::string file_name;
  std::string error;  // why the file could not be read; empty when it was
  std::vector<SettingView> settings;
};

// A game file or directory that is there but that the run, working as its owner, could not
// open for writing.
struct WriteRefusal {
  enum class Role { kSectorFile, kSettingsFile, kBlackHoleFile, kSysopLog, kUserLog, kDirectory };
  Role role;
  std::string file_name;         // as the control file names it
  bool read_only_mount = false;  // it lies on a file system mounted read-only
};

// The nights of the backup folder as their journals tell them: what a run or an undo cut off
// left for the next start to finish.
struct JournalView {
  std::vector<std::string> unfinished_runs;   // nights cut off before their end
  std::vector<std::string> unfinished_undos;  // nights an undo from which was cut off
  std::string error;                          // why the journals could not be read; the run stops
  bool closed_to_this_user = false;           // the backup folder is its owner's alone
};

// How the last night ended, as the record of the last run, its journal, "KX.ERR" and the sysop
// log tell it. `state` is one of
//   "none"       no night is recorded
//   "finished"   the run ended well
//   "stopped"    the run stopped on an error
//   "signalled"  the run was stopped by a signal
//   "refused"    the run refused to go on, with what to do
//   "killed"     the run was killed (or its end could not be recorded)
//   "recovered"  the run was killed after its commit, and the next start completed its night
//   "unfinished" a night cut off after its commit (no record of the run); the next start
//                finishes it
//   "undone"     taken back by --undo
//   "failed"     a run stopped before its first change ("KX.ERR" newer than the last night,
//                with no record of the run)
// and `changed` what it left: "nothing", "committed" (the next start completes the night) or
// "done" (the night is whole on the disk).
struct LastNightView {
  std::string state = "none";
  std::string night;  // "YYYYMMDD-HHMMSS" of the last night; empty when none
  std::string changed;
  std::string report;  // the stop's report: the record's, "KX.ERR"'s line or the sysop log's
  std::string killed;  // a run before it that was killed, and what that one left
  std::string killed_changed;
  std::vector<std::string> named_ahead;  // nights named from a clock later than the report's
};

struct CheckReport {
  ControlRecord control;
  std::string control_name;
  std::string sector_file_name;
  std::vector<WarpWords> records;  // the sector file's warp words, sector 1 first
  int64_t trailing_bytes = 0;
  WarpAnalysis warps;
  BlackHoleView black_hole;
  WormHoleView worm_hole;
  SettingsView settings;
  std::vector<WriteRefusal> read_only_files;
  ChangeSection before_holes;       // SECTTEMP.D8A
  ChangeSection before_permawarps;  // the warp map's working copy
  JournalView journal;
  PresenceTest control_test;  // the control file as the run opens it
  PreflightAnswer preflight;  // what the next run does before its first change
  std::string sector_error;   // why the sector file could not be read, when the run stops on it
  LastNightView last_night;
};

// An error is damage to the universe, or a setting or file on which the next run stops; a
// warning is a setting with which the run goes on but does not do what the sysop may expect.
enum class Severity { kError, kWarning };

// One thing the sysop should know, in plain words. `code` is stable: scripts may rely on it.
struct Finding {
  std::string code;
  Severity severity;
  std::vector<int> sectors;  // the sectors it concerns, ascending; often none
  std::string text;          // code page 437, like the names it quotes
  bool operator==(const Finding&) const = default;
};

// Everything the report found, errors first, each group in a fixed order. Empty when the
// universe and its settings are sound.
std::vector<Finding> Findings(const CheckReport& report);

// No error among the findings.
bool IsSound(const CheckReport& report);
bool IsSound(const std::vector<Finding>& findings);

// 1 when a file the report needs could not be read, else 2 when there is an error, else 0.
int ExitCodeOf(const CheckReport& report);

const char* SeverityName(Severity severity);  // "error" or "warning"

std::string RenderText(const CheckReport& report);
std::string RenderJson(const CheckReport& report);

// `text` (code page 437) as a JSON string literal in UTF-8, quotes included.
std::string JsonString(std::string_view text);

// Sector numbers in ascending order written as ranges: "1-10, 12, 15-20".
std::string FormatRanges(const std::vector<int>& sectors);

// The same runs as pairs of first and last sector: {{1, 10}, {12, 12}, {15, 20}}.
std::vector<std::pair<int, int>> SectorRanges(const std::vector<int>& sectors);

// The version of the JSON form; it grows when a member changes its meaning or goes away.
constexpr int kJsonSchemaVersion = 1;

// A Graphviz graph of what the last run changed, for `dot`.
std::string RenderDot(const CheckReport& report);

}  // namespace kx
