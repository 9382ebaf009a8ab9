#include "check/check_run.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "check/control_reading.h"
#include "check/run_access.h"
#include "common/cp437.h"
#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/game_paths.h"
#include "common/night_journal.h"
#include "common/presenter.h"
#include "common/screen.h"
#include "common/universe_lock.h"

namespace kx {
namespace {

constexpr int kFailed = 1;

// The record the hole features work on for `sector`, in the hole column; nothing when the file
// holds no record of that number.
std::optional<WarpList> HoleWarpsOf(const std::vector<WarpWords>& records, int sector) {
  if (sector < 1 || static_cast<size_t>(sector) > records.size()) return std::nullopt;
  return HoleWarps(records[sector - 1]);
}

ChangeSection CompareWithCopy(FileSystem& files, const std::string& dos_name,
                              const std::string& sector_path, const std::vector<WarpWords>& records,
                              const char* absent_note) {
  ChangeSection section;
  section.file_name = dos_name;
  const std::string path = ResolveDosName(files, dos_name);
  if (SameFile(files, path, sector_path)) {
    section.note = "is the sector file itself";
    return section;
  }
  const std::optional<SectorFileWarps> copy = ReadOptionalSectorFileWarps(files, path);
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

// The game files and the directory that the run must be able to write, where they are there.
std::vector<WriteRefusal> WriteRefusals(FileSystem& files, const ControlRecord& c,
                                        const std::string& sector_path) {
  using Role = WriteRefusal::Role;
  const std::pair<Role, std::string> game_files[] = {
      {Role::kSectorFile, c.BbsPath + c.SectorFileName},
      {Role::kSettingsFile, c.BbsPath + c.SettingsFileName},
      {Role::kBlackHoleFile, c.BbsPath + c.BlackHoleFileName},
      {Role::kSysopLog, c.DataPath + c.SysopLogName},
      {Role::kUserLog, c.DataPath + c.UserLogName},
  };
  std::vector<WriteRefusal> refusals;
  for (const auto& [role, name] : game_files) {
    const std::string path = ResolveDosName(files, name);
    if (FileExists(files, path) && !RunCanWrite(files, path)) refusals.push_back({role, name});
  }
  // The run replaces the sector file by a new file beside it.
  const std::string directory = DirectoryOf(sector_path);
  if (FileExists(files, directory) && !RunCanWrite(files, directory)) {
    refusals.push_back({Role::kDirectory, c.BbsPath.empty() ? "." : c.BbsPath});
  }
  return refusals;
}

// What the journals of the backup folder leave for the next start; read only, as everything here.
JournalView ReadJournals(FileSystem& files, const ControlRecord& c) {
  JournalView view;
  try {
    for (const Night& night : ReadNights(files, BackupFolderPath(files, c.BbsPath), true)) {
      if (night.earlier_format) continue;
      const bool private_name = BaseNameOf(night.folder) != night.name;
      // A night under its private name changed nothing, unless it holds a black hole's record.
      if ((!private_name && !night.ended) || (private_name && night.black_hole)) {
        view.unfinished_runs.push_back(night.name);
      }
      if (!night.undo_of.empty() && !night.undo_ended) view.unfinished_undos.push_back(night.name);
    }
  } catch (const DosError& error) {
    // A user who may only read the tree cannot enter the owner's backup folder; the run, as the
    // owner, can.
    if (error.code() == kAccessDenied && ::geteuid() != 0) {
      view.closed_to_this_user = true;
    } else {
      view.error = error.what();
    }
  } catch (const std::runtime_error& error) {
    view.error = error.what();
  }
  return view;
}

}  // namespace

CheckReport BuildReport(FileSystem& files, const ControlRecord& c,
                        const std::string& control_name) {
  CheckReport report;
  report.control = c;
  report.control_name = control_name;
  report.sector_file_name = c.BbsPath + c.SectorFileName;
  const std::string sector_path = SectorFilePath(files, c);
  SectorFileWarps sector_file = ReadSectorFileWarps(files, sector_path);
  report.records = std::move(sector_file.records);
  report.trailing_bytes = sector_file.trailing_bytes;

  std::vector<WarpList> lists(report.records.size());
  std::transform(report.records.begin(), report.records.end(), lists.begin(), MapWarps);
  report.warps = AnalyseWarps(lists, c.SectorCount);

  BlackHoleView& black_hole = report.black_hole;
  black_hole.file_name = c.BbsPath + c.BlackHoleFileName;
  black_hole.switched_on = c.BlackHoleOn != 0;
  try {
    black_hole.data = ReadBlackHoleData(files, ResolveDosName(files, black_hole.file_name));
  } catch (const std::runtime_error& error) {
    black_hole.error = error.what();
  }
  if (black_hole.data && black_hole.data->values_read >= 1) {
    black_hole.warps_now = HoleWarpsOf(report.records, black_hole.data->values[0]);
  }

  // The worm hole step changes record 1 when its sector is 1 or less.
  report.worm_hole.sector = c.WormHoleSector;
  report.worm_hole.switched_on = c.WormHoleOn != 0;
  report.worm_hole.warps_now = HoleWarpsOf(report.records, std::max<int>(c.WormHoleSector, 1));

  report.settings.file_name = c.BbsPath + c.SettingsFileName;
  try {
    report.settings.settings = DescribeSettings(
        ReadSettingsRecord(files, ResolveDosName(files, report.settings.file_name)), c);
  } catch (const std::runtime_error& error) {
    report.settings.error = error.what();
  }

  report.read_only_files = WriteRefusals(files, c, sector_path);
  report.before_holes =
      CompareWithCopy(files, c.BbsPath + kTemporarySectorFileName, sector_path, report.records,
                      "not present: no worm hole or black hole step has rewritten the sector "
                      "file yet");
  report.before_permawarps =
      CompareWithCopy(files, c.DataPath + c.SectorFileName, sector_path, report.records,
                      "not present: PermaWarps has not run with this DataPath yet");
  report.journal = ReadJournals(files, c);
  return report;
}

int RunCheck(FileSystem& files, const CheckOptions& options, const std::vector<std::string>& names,
             std::FILE* out, std::FILE* err) {
  if (options.json && options.dot) {
    WriteText(err,
              "kxcheck: --json and --dot each make a report of their own; give one of them.\n");
    return kFailed;
  }
  enum class Form { kText, kJson, kDot };
  const Form form = options.dot ? Form::kDot : options.json ? Form::kJson : Form::kText;
  // JSON and a graph keep standard output for themselves alone.
  TextScreen screen;
  PlainPresenter presenter(form == Form::kText ? out : err);
  screen.SetListener(&presenter);
  const std::optional<ControlRecord> control = ReadControlForCheck(files, names, screen);
  presenter.Finish();
  if (!control) return kFailed;

  CheckReport report;
  try {
    // Shared, so that kxcheck never reads a universe that a run is halfway through changing,
    // while any number of readers may look at once.
    const std::string directory = DirectoryOf(SectorFilePath(files, *control));
    const std::optional<UniverseLock> lock =
        UniverseLock::TryAcquire(files, directory, UniverseLock::Mode::kShared);
    if (!lock) {
      WriteText(err, "kxcheck: a maintenance run is changing the universe in " +
                         Cp437ToUtf8(control->BbsPath.empty() ? "." : control->BbsPath) +
                         " right now; run kxcheck again when it has finished.\n");
      return kFailed;
    }
    report = BuildReport(files, *control, names.front());
  } catch (const std::runtime_error& error) {
    WriteText(err, "kxcheck: cannot read the game's files under " + Cp437ToUtf8(control->BbsPath) +
                       ": " + Cp437ToUtf8(error.what()) + "\n");
    return kFailed;
  }
  switch (form) {
    case Form::kText:
      WriteText(out, RenderText(report));
      break;
    case Form::kJson:
      WriteText(out, RenderJson(report));
      break;
    case Form::kDot:
      WriteText(out, RenderDot(report));
      break;
  }
  if (!report.settings.error.empty()) {
    WriteText(err, "kxcheck: cannot read the game settings file " +
                       Cp437ToUtf8(report.settings.file_name) + ": " +
                       Cp437ToUtf8(report.settings.error) + "\n");
  }
  if (!report.black_hole.error.empty()) {
    WriteText(err, "kxcheck: cannot read the black-hole data file " +
                       Cp437ToUtf8(report.black_hole.file_name) + ": " +
                       Cp437ToUtf8(report.black_hole.error) + "\n");
  }
  return ExitCodeOf(report);
}

}  // namespace kx
