#include "run/undo.h"

#include <map>
#include <optional>

#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/staged_file.h"
#include "common/text_file.h"
#include "run/sector_file.h"
#include "run/warp_map.h"

namespace kx {
namespace {

constexpr int kRefused = 1;

enum class Plan { kUnchanged, kPutBack, kChanged, kUnknown };

struct Step {
  const GenerationEntry* entry;
  Plan plan;
};

std::map<std::string, std::string> PathsByRole(const ControlRecord& control) {
  ControlRecord all = control;
  all.WormHoleOn = all.BlackHoleOn = all.PermaWarpsOn = 1;
  std::map<std::string, std::string> paths;
  for (const GameFile& file : ReplacedGameFiles(all)) paths[file.role] = file.path;
  // With every feature on, a separate sector file of the current directory is named only when
  // it differs from the BBS directory's.
  if (!paths.count("sector-here")) paths["sector-here"] = paths["sector"];
  return paths;
}

Plan PlanFor(const Generation& generation, size_t index, const FileState& now) {
  const GenerationEntry& entry = generation.entries[index];
  if (now == entry.before) return Plan::kUnchanged;
  if (!generation.after) return Plan::kUnknown;
  return now == (*generation.after)[index] ? Plan::kPutBack : Plan::kChanged;
}

void PutBack(const Generation& generation, const GenerationEntry& entry) {
  if (!entry.before.present) {
    // The run made this file; before it there was none.
    RemoveFileIfExists(entry.path);
    SyncDirectoryOf(entry.path);
    return;
  }
  DosFile kept = DosFile::OpenRead(StoredPath(generation, entry));
  StagedFile staged(entry.path);
  std::vector<uint8_t> piece(64 * 1024);
  while (const size_t n = kept.Read(piece.data(), piece.size())) staged.Write(piece.data(), n);
  kept.Close();
  staged.Commit();
}

void Say(std::FILE* stream, const std::string& line) {
  std::fprintf(stream, "%s\n", PrintableName(line).c_str());
}

}  // namespace

std::vector<GameFile> ReplacedGameFiles(const ControlRecord& control) {
  const ControlRecord& c = control;
  const std::string sector = SectorFilePath(c);
  const bool perma_here =
      c.PermaWarpsOn && !SameFile(LiveSectorPath(c), sector) && LiveSectorPath(c) != sector;
  std::vector<GameFile> files;
  if (c.WormHoleOn || c.BlackHoleOn || (c.PermaWarpsOn && !perma_here)) {
    files.push_back({"sector", sector});
  }
  if (perma_here) files.push_back({"sector-here", LiveSectorPath(c)});
  files.push_back({"settings", ResolveDosName(c.BbsPath + c.SettingsFileName)});
  if (c.BlackHoleOn)
    files.push_back({"black-hole", ResolveDosName(c.BbsPath + c.BlackHoleFileName)});
  return files;
}

std::string GenerationTime(const std::string& name) {
  if (name.size() < 15) return name;
  return name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2) + " " +
         name.substr(9, 2) + ":" + name.substr(11, 2) + ":" + name.substr(13, 2) +
         (name.size() > 15 ? " (" + name.substr(16) + ")" : "");
}

int UndoLastRun(const ControlRecord& control, const std::string& control_name, bool force,
                std::FILE* out, std::FILE* err) {
  const std::string folder = BackupFolderPath(control.BbsPath);
  const std::vector<std::string> names = ListGenerations(folder);
  if (names.empty()) {
    Say(err, "There is no backup to put back: " + folder + " holds no generation.");
    return kRefused;
  }
  Generation generation = ReadGeneration(folder, names.back());
  const std::string when = GenerationTime(generation.name);
  if (generation.undone) {
    Say(err, "The newest backup, of the run of " + when +
                 ", has been put back already; a backup is put back only once.");
    return kRefused;
  }
  const std::string sysop_log = ResolveDosName(control.DataPath + control.SysopLogName);
  if (!CanOpenReadWrite(sysop_log)) {
    Say(err, "Cannot open the sysop log " + sysop_log + " for appending; nothing was put back.");
    return kRefused;
  }

  const std::map<std::string, std::string> paths = PathsByRole(control);
  std::vector<Step> steps;
  std::vector<std::string> lost;
  bool unknown = false;
  for (size_t i = 0; i < generation.entries.size(); ++i) {
    const GenerationEntry& entry = generation.entries[i];
    const auto named = paths.find(entry.role);
    if (named == paths.end() || named->second != entry.path) {
      Say(err, "The backup of the run of " + when + " holds " + entry.path +
                   ", but the control file " + control_name + ", from this directory, names " +
                   (named == paths.end() ? std::string("no such file") : named->second) + ".");
      Say(err,
          "Run kxkorvex --undo in the directory the run started in, with the same control "
          "file.");
      return kRefused;
    }
    const Plan plan = PlanFor(generation, i, StateOf(entry.path));
    if (plan == Plan::kChanged || plan == Plan::kUnknown) lost.push_back(entry.path);
    if (plan == Plan::kUnknown) unknown = true;
    if (entry.before.present && plan != Plan::kUnchanged &&
        StateOf(StoredPath(generation, entry)) != entry.before) {
      Say(err, "The backup of " + entry.path + " in " + generation.folder +
                   " is damaged; nothing was put back.");
      return kRefused;
    }
    steps.push_back({&entry, plan});
  }

  if (!lost.empty()) {
    std::FILE* stream = force ? out : err;
    for (const std::string& path : lost) {
      Say(stream, unknown ? path + " differs from the backup of the run of " + when +
                                ", which did not finish: kxkorvex cannot tell whether the game "
                                "has changed it since."
                          : path + " has changed since the run of " + when +
                                ": the game has been played since.");
    }
    if (!force) {
      Say(err, "Putting the backup back would throw those changes away; nothing was put back.");
      Say(err, "To put it back all the same, run: kxkorvex --undo --force " + control_name);
      return kRefused;
    }
    Say(out, "Putting the backup back all the same: those changes are lost.");
  }

  for (const Step& step : steps) {
    if (step.plan != Plan::kUnchanged) PutBack(generation, *step.entry);
  }
  RecordUndone(generation);
  TextLog log = TextLog::OpenAppend(sysop_log);
  log.WriteLine("Korvex Undo : put back the backup of " + when +
                (force && !lost.empty() ? " (forced)" : ""));
  log.Close();
  Say(out, "Put back the backup of the run of " + when + ".");
  return 0;
}

}  // namespace kx
