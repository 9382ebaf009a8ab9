#include "check/check_run.h"

#include <algorithm>
#include <optional>

#include "common/cp437.h"
#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/presenter.h"
#include "common/screen.h"
#include "run/control_file.h"
#include "run/sector_file.h"

namespace kx {
namespace {

constexpr int kFailed = 1;

// The record the hole features work on for `sector`, in the hole column; nothing when the file
// holds no record of that number.
std::optional<WarpList> HoleWarpsOf(const std::vector<WarpWords>& records, int sector) {
  if (sector < 1 || static_cast<size_t>(sector) > records.size()) return std::nullopt;
  return HoleWarps(records[sector - 1]);
}

ChangeSection CompareWithCopy(const std::string& dos_name, const std::string& sector_path,
                              const std::vector<WarpWords>& records, const char* absent_note) {
  ChangeSection section;
  section.file_name = dos_name;
  const std::string path = ResolveDosName(dos_name);
  if (SameFile(path, sector_path)) {
    section.note = "is the sector file itself";
    return section;
  }
  const std::optional<SectorFileWarps> copy = ReadOptionalSectorFileWarps(path);
  if (!copy) {
    section.note = absent_note;
    return section;
  }
  section.present = true;
  section.before_records = copy->records.size();
  section.changes = CompareWarps(copy->records, records);
  return section;
}

void WriteText(std::FILE* file, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
}

}  // namespace

CheckReport BuildReport(const ControlRecord& c, const std::string& control_name) {
  CheckReport report;
  report.control_name = control_name;
  report.sector_file_name = c.BbsPath + c.SectorFileName;
  const std::string sector_path = ResolveDosName(report.sector_file_name);
  SectorFileWarps sector_file = ReadSectorFileWarps(sector_path);
  report.records = std::move(sector_file.records);
  report.trailing_bytes = sector_file.trailing_bytes;

  std::vector<WarpList> lists(report.records.size());
  std::transform(report.records.begin(), report.records.end(), lists.begin(), MapWarps);
  report.warps = AnalyseWarps(lists, c.SectorCount);

  BlackHoleView& black_hole = report.black_hole;
  black_hole.file_name = c.BbsPath + c.BlackHoleFileName;
  black_hole.switched_on = c.BlackHoleOn != 0;
  black_hole.data = ReadBlackHoleData(ResolveDosName(black_hole.file_name));
  if (black_hole.data && black_hole.data->values_read >= 1) {
    black_hole.warps_now = HoleWarpsOf(report.records, black_hole.data->values[0]);
  }

  // The worm hole step changes record 1 when its sector is 1 or less.
  report.worm_hole.sector = c.WormHoleSector;
  report.worm_hole.switched_on = c.WormHoleOn != 0;
  report.worm_hole.warps_now = HoleWarpsOf(report.records, std::max<int>(c.WormHoleSector, 1));

  report.settings.file_name = c.BbsPath + c.SettingsFileName;
  try {
    report.settings.settings =
        DescribeSettings(ReadSettingsRecord(ResolveDosName(report.settings.file_name)), c);
  } catch (const DosError& error) {
    report.settings.error = error.what();
  }

  for (const std::string* name :
       {&report.sector_file_name, &report.settings.file_name, &black_hole.file_name}) {
    const std::string path = ResolveDosName(*name);
    if (FileExists(path) && !CanOpenReadWrite(path)) report.read_only_files.push_back(*name);
  }

  report.before_holes =
      CompareWithCopy(c.BbsPath + kTemporarySectorFileName, sector_path, report.records,
                      "not present: no worm hole or black hole step has rewritten the sector "
                      "file yet");
  report.before_permawarps =
      CompareWithCopy(c.DataPath + c.SectorFileName, sector_path, report.records,
                      "not present: PermaWarps has not run with this DataPath yet");
  return report;
}

int RunCheck(const CheckOptions& options, const std::vector<std::string>& names, std::FILE* out,
             std::FILE* err) {
  const bool json = options.json;
  // A JSON report keeps standard output for the JSON alone.
  TextScreen screen;
  PlainPresenter presenter(json ? err : out);
  screen.SetListener(&presenter);
  const std::optional<ControlRecord> control = ReadControlFile(names, screen);
  presenter.Finish();
  if (!control) return kFailed;

  CheckReport report;
  try {
    report = BuildReport(*control, names.front());
  } catch (const DosError& error) {
    WriteText(err, "kxcheck: cannot read the game's files under " + Cp437ToUtf8(control->BbsPath) +
                       ": " + Cp437ToUtf8(error.what()) + "\n");
    return kFailed;
  }
  WriteText(out, json ? RenderJson(report) : RenderText(report));
  if (!report.settings.error.empty()) {
    WriteText(err, "kxcheck: cannot read the game settings file " +
                       Cp437ToUtf8(report.settings.file_name) + ": " +
                       Cp437ToUtf8(report.settings.error) + "\n");
  }
  return ExitCodeOf(report);
}

}  // namespace kx
