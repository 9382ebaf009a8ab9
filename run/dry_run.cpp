#include "run/dry_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "console/cp437_output.h"
#include "console/screen.h"
#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/file_copy.h"
#include "files/file_system.h"
#include "files/game_paths.h"
#include "files/overlay_file_system.h"
#include "report/change_section.h"
#include "report/settings_view.h"
#include "report/universe_files.h"
#include "report/warp_changes.h"
#include "rules/preflight.h"
#include "run/black_hole.h"
#include "run/run_driver.h"

namespace kx {
namespace {

constexpr int kRefused = 1;

// A length of time as a person says it: "50 seconds", "3 hours 56 minutes 40 seconds".
std::string DurationText(int64_t milliseconds) {
  const int64_t seconds = (milliseconds + 999) / 1000;
  const std::pair<int64_t, const char*> parts[] = {
      {seconds / 3600, "hour"}, {seconds / 60 % 60, "minute"}, {seconds % 60, "second"}};
  std::string text;
  for (const auto& [count, unit] : parts) {
    if (count == 0) continue;
    if (!text.empty()) text += ' ';
    text += std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
  }
  return text.empty() ? "0 seconds" : text;
}

// Records the screen's lines, to show them when the run stops on a check of its own.
class LineRecorder final : public ScreenListener {
 public:
  void OnText(std::string_view cp437) override { current_ += cp437; }
  void OnLineEnd() override { lines.push_back(std::exchange(current_, {})); }
  void OnBell() override {}
  std::vector<std::string> lines;

 private:
  std::string current_;
};

// Takes the bytes of a file into memory.
struct TextSink {
  std::string& text;
  void Write(const void* data, size_t size) { text.append(static_cast<const char*>(data), size); }
};

// What `path` holds from `from` on; nothing for a file that is not there.
std::string ReadFrom(FileSystem& files, const std::string& path, int64_t from) {
  if (!FileExists(files, path)) return {};
  DosFile file = DosFile::OpenRead(files, path);
  file.Seek(from);
  std::string content;
  TextSink sink{content};
  CopyContent(file, sink);
  file.Close();
  return content;
}

int64_t SizeOf(FileSystem& files, const std::string& path) {
  struct stat st;
  return files.Stat(path, st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// The last line the run showed, which says why it stopped.
std::string LastLine(const std::vector<std::string>& lines) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->find_first_not_of(' ') != std::string::npos) return *line;
  }
  return "the run ends without a word";
}

// Writes code page 437 text as UTF-8 (as look-alikes on a terminal whose character set is not
// UTF-8), line by line, so that the line ends stay line ends and every other control byte shows
// as its glyph.
void Print(std::FILE* out, const std::string& cp437) {
  const TextForm form = TextFormFor(out);
  size_t start = 0;
  while (start < cp437.size()) {
    size_t end = cp437.find('\n', start);
    const bool ended = end != std::string::npos;
    if (!ended) end = cp437.size();
    const std::string text =
        Cp437ForStream(std::string_view(cp437).substr(start, end - start), form);
    std::fwrite(text.data(), 1, text.size(), out);
    if (ended) std::fputc('\n', out);
    start = end + 1;
  }
}

// The lines the run appended to a log: what `after` holds past the part it shares with
// `before`.
std::vector<std::string> AppendedLines(const std::string& before, const std::string& after) {
  size_t common = 0;
  while (common < before.size() && common < after.size() && before[common] == after[common]) {
    ++common;
  }
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = common; i < after.size(); ++i) {
    if (after[i] == '\r') continue;
    if (after[i] == '\n') {
      lines.push_back(std::exchange(line, {}));
    } else {
      line += after[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The reports compare a file as it is on the disk (`disk`) with the same name after the run
// (`run`).
void ReportSectorChanges(FileSystem& disk, FileSystem& run, std::FILE* out,
                         const std::string& dos_name, const std::string& path) {
  ChangeSection section;
  section.file_name = dos_name;
  const std::optional<SectorFileWarps> old_warps = ReadOptionalSectorFileWarps(disk, path);
  const std::optional<SectorFileWarps> new_warps = ReadOptionalSectorFileWarps(run, path);
  if (old_warps && new_warps) {
    section.present = true;
    section.before_records = old_warps->records.size();
    section.changes = CompareWarps(old_warps->records, new_warps->records);
  } else {
    section.note = "not present";
  }
  Print(out, RenderChangesText(section, "Warps the run would change in " + dos_name,
                               "Compared with the sector file as it is now."));
}

void ReportBlackHole(FileSystem& disk, FileSystem& run, std::FILE* out, const std::string& path,
                     int64_t sector_count) {
  const std::optional<BlackHoleData> old_data = ReadBlackHoleData(disk, path);
  const std::optional<BlackHoleData> new_data = ReadBlackHoleData(run, path);
  if (!new_data || (old_data && old_data->values == new_data->values &&
                    old_data->values_read == new_data->values_read)) {
    return;
  }
  std::string line = "\nBlack hole\n  would move ";
  line += old_data && old_data->values_read >= 1
              ? "from sector " + std::to_string(old_data->values[0]) + " "
              : "";
  line += "to sector " + std::to_string(new_data->values[0]);
  if (new_data->values[0] > sector_count) {
    line += ", which the sector file does not hold: no sector becomes the black hole";
  }
  Print(out, line + "\n");
}

void ReportSettings(FileSystem& disk, FileSystem& run, std::FILE* out, const ControlRecord& control,
                    const std::string& path) {
  std::vector<SettingView> old_settings, new_settings;
  try {
    old_settings = DescribeSettings(ReadSettingsRecord(disk, path), control);
    new_settings = DescribeSettings(ReadSettingsRecord(run, path), control);
  } catch (const DosError&) {
    return;
  }
  Print(out, "\nGame settings\n");
  for (size_t i = 0; i < old_settings.size() && i < new_settings.size(); ++i) {
    char line[128];
    const int from = old_settings[i].value, to = new_settings[i].value;
    if (from == to) {
      std::snprintf(line, sizeof line, "  %-22s %7d  (unchanged)\n", old_settings[i].name.c_str(),
                    from);
    } else {
      std::snprintf(line, sizeof line, "  %-22s %7d  -> %d\n", old_settings[i].name.c_str(), from,
                    to);
    }
    Print(out, line);
  }
}

// The lines the run would append to a log. Only the end of the log is read: the run appends,
// after cutting a Ctrl-Z from the last 128 bytes.
void ReportLog(FileSystem& disk, FileSystem& run, std::FILE* out, const std::string& title,
               const std::string& path) {
  const int64_t from = std::max<int64_t>(0, SizeOf(disk, path) - 128);
  Print(out, "\n" + title + "\n");
  for (const std::string& line :
       AppendedLines(ReadFrom(disk, path, from), ReadFrom(run, path, from))) {
    Print(out, "  " + line + "\n");
  }
}

// What a pre-flight test is about: "the sector file /srv/bbs/HVSTWSEC.D8A", "the universe".
std::string SubjectOf(const PreflightResult& result) {
  return result.path.empty() ? result.what : result.what + " " + PrintableName(result.path);
}

// What the run checks before its first change, one line each: the file, where it was looked
// for, and whether the run goes on past it.
void ReportPreflight(const PreflightAnswer& answer, std::FILE* out) {
  Print(out, "\nBefore the first change the run checks:\n");
  for (const PreflightResult& result : answer.Results()) {
    WriteMessage(out,
                 "  " + SubjectOf(result) +
                     (result.passed ? ": passed\n"
                                    : (result.stops ? ": the run stops here\n" : ": warned\n")));
  }
  Print(out, "\n");
}

}  // namespace

int DryRun(FileSystem& files, const std::vector<std::string>& parameters, Clock& clock,
           std::FILE* out, std::FILE* err,
           const std::function<bool(const ControlRecord&)>& hold_universe) {
  // The run's every write lands in memory, so nothing of it can be left on a disk: not when
  // the dry run is killed, not on a disk that is full or read-only.
  OverlayFileSystem run(files);
  TextScreen screen;
  LineRecorder recorder;
  screen.SetListener(&recorder);
  // No one watches the dry run's screen; the pauses it leaves out are those a run on a terminal
  // would make.
  ClockWithoutPauses quiet_clock(clock);
  int code = 0;
  std::string stop;
  std::string note;  // the run's own where and why of a stop it reports itself
  std::optional<ControlRecord> control;
  const auto predicted = [&](const auto& step) {
    try {
      step();
    } catch (const DosError& error) {
      code = error.code();
      stop = error.what();
    } catch (const Refusal& refusal) {
      code = kRefusalCode;
      stop = refusal.what();
    } catch (const std::bad_alloc&) {
      code = kOutOfMemory;
      stop = "Runtime error " + std::to_string(kOutOfMemory) + ": out of memory";
    }
  };
  predicted([&] {
    control = ReadRunControl(run, parameters, screen, &note);
    if (!control) code = kRefused;
  });
  std::optional<PreflightAnswer> answer;
  if (control && code == 0) {
    if (!hold_universe(*control)) return kRefused;
    // What the run checks before its first change, asked of the disk as the run would find it.
    // A record of the nights that cannot be read stops the pre-flight as it stops the run.
    predicted([&] {
      answer = Preflight(run, *control, parameters.front(), AccessJudge::kOpen, ::geteuid());
    });
    if (code == 0) {
      predicted([&] {
        code = RunMaintenance(run, *control, parameters.front(), screen, quiet_clock,
                              RunOptions{.kept_backups = 0, .stop_note = &note});
      });
    }
  }

  Print(out,
        "Dry run: kxkorvex ran on the game's files as they are and kept every change in memory; "
        "nothing in the game's tree was changed.\nThe draws follow the clock: a real run moments "
        "later differs in detail.\n");
  if (quiet_clock.left_out > 0) {
    const int repairs = quiet_clock.left_out;
    Print(out, "On a terminal the run would pause " +
                   DurationText(quiet_clock.left_out_milliseconds) + " in all for " +
                   std::to_string(repairs) + (repairs == 1 ? " warp repair" : " warp repairs") +
                   " (a key ends each pause; without a terminal, or with --no-pause, it does "
                   "not pause).\n");
  }
  if (answer) ReportPreflight(*answer, out);
  if (code != 0) {
    for (const std::string& line : recorder.lines) Print(out, line + "\n");
    std::fflush(out);
    // A stop before the first change is said as the run notes it, or else as the pre-flight
    // words it: the file and why.
    if (stop.empty()) stop = note;
    if (stop.empty() && answer && !answer->RunGoesOn()) {
      const std::vector<PreflightResult> results = answer->Results();
      const auto first = std::find_if(results.begin(), results.end(),
                                      [](const PreflightResult& result) { return result.stops; });
      if (first != results.end()) stop = SubjectOf(*first) + ": " + first->reason;
    }
    // Names and host paths as messages show them: a path in UTF-8 stays readable.
    WriteMessage(
        err, "The run would stop here: " + (stop.empty() ? LastLine(recorder.lines) : stop) + "\n");
    return code;
  }

  const ControlRecord& c = *control;
  ReportSectorChanges(files, run, out, c.BbsPath + c.SectorFileName, SectorFilePath(files, c));
  const std::string here_sector = LiveSectorPath(files, c);
  if (c.PermaWarpsOn && !SameFile(files, here_sector, SectorFilePath(files, c))) {
    ReportSectorChanges(files, run, out, c.SectorFileName + " (current directory)", here_sector);
  }
  if (c.BlackHoleOn) {
    const std::optional<SectorFileWarps> sectors =
        ReadOptionalSectorFileWarps(run, SectorFilePath(run, c));
    ReportBlackHole(files, run, out, BlackHoleFilePath(files, c),
                    sectors ? static_cast<int64_t>(sectors->records.size()) : 0);
  }
  ReportSettings(files, run, out, c, SettingsFilePath(files, c));
  ReportLog(files, run, out,
            "Lines the run would add to the sysop log " + c.DataPath + c.SysopLogName,
            SysopLogPath(files, c));
  ReportLog(files, run, out,
            "Bulletin the run would add to the user log " + c.DataPath + c.UserLogName,
            UserLogPath(files, c));
  std::fflush(out);
  return 0;
}

}  // namespace kx
