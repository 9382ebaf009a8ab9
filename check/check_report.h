// The health report of one universe and what the last run changed in it, with its two forms:
// aligned plain text for the sysop and JSON for scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/universe_files.h"
#include "check/warp_analysis.h"
#include "check/warp_changes.h"
#include "common/control_record.h"

namespace kx {

// Names and texts hold code page 437 bytes as the files store them; the renderers turn them
// into UTF-8 and never let a control byte through.
struct BlackHoleView {
  std::string file_name;
  bool switched_on = false;
  std::optional<BlackHoleData> data;  // nothing when the data file cannot be opened
  std::optional<WarpList> warps_now;  // hole column of the named sector's record, if any
};

struct WormHoleView {
  int sector = 0;
  bool switched_on = false;
  std::optional<WarpList> warps_now;  // hole column of the sector's record, if any
};

struct SettingView {
  std::string name;
  int offset = 0;
  int value = 0;
  bool switched_on = false;
  int low = 0;
  int high = 0;
};

struct SettingsView {
  std::string file_name;
  std::string error;  // why the file could not be read; empty when it was
  std::vector<SettingView> settings;
};

// The warps of an earlier copy of the sector file against the sector file now.
struct ChangeSection {
  std::string file_name;
  bool present = false;
  std::string note;  // why the section is empty, when it is not present
  size_t before_records = 0;
  std::vector<SectorChange> changes;
};

struct CheckReport {
  std::string control_name;
  std::string sector_file_name;
  std::vector<WarpWords> records;  // the sector file's warp words, sector 1 first
  int64_t trailing_bytes = 0;
  WarpAnalysis warps;
  BlackHoleView black_hole;
  WormHoleView worm_hole;
  SettingsView settings;
  // Game files that exist but cannot be opened for reading and writing: the run counts such a
  // file as missing (it stops for the sector and settings files, and forgets the black hole).
  std::vector<std::string> read_only_files;
  ChangeSection before_holes;       // SECTTEMP.D8A
  ChangeSection before_permawarps;  // the warp map's working copy
};

// The six settings the randomisers draw, in their order, with their switches and limits.
std::vector<SettingView> DescribeSettings(const SettingsRecord& record,
                                          const ControlRecord& control);

// Why the universe is not sound, one short text each: a sector without its record, a record cut
// short, a warp that points outside the universe, a sector that cannot be reached from sector 1.
// Empty when it is sound.
std::vector<std::string> Findings(const CheckReport& report);
bool IsSound(const CheckReport& report);

// 0 when sound, 2 when not, 1 when a file the report needs could not be read.
int ExitCodeOf(const CheckReport& report);

std::string RenderText(const CheckReport& report);
// One change section as the text report shows it, under `title`, with `meaning` as its first
// line.
std::string RenderChangesText(const ChangeSection& section, std::string_view title,
                              std::string_view meaning);
std::string RenderJson(const CheckReport& report);

// `text` (code page 437) as a JSON string literal in UTF-8, quotes included.
std::string JsonString(std::string_view text);

// Sector numbers in ascending order written as ranges: "1-10, 12, 15-20".
std::string FormatRanges(const std::vector<int>& sectors);

}  // namespace kx
