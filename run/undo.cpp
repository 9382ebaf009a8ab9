#include "run/undo.h"

#include <algorithm>
#include <map>
#include <optional>

#include "common/cp437.h"
#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/game_paths.h"
#include "common/staged_file.h"
#include "common/text_file.h"

namespace kx {
namespace {

constexpr int kRefused = 1;
constexpr size_t kPieceSize = size_t{64} * 1024;

enum class Plan { kUnchanged, kPutBack, kChanged, kUnknown };

struct Step {
  const GenerationEntry* entry;
  Plan plan;
  FileState seen;  // the game file as the plan found it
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

// Whether two files hold the same bytes; two missing files do too.
bool SameContent(const std::string& a, const std::string& b) {
  const FileState state_a = StateOf(a), state_b = StateOf(b);
  if (!state_a || !state_b) return !state_a && !state_b;
  if (state_a->size != state_b->size) return false;
  DosFile file_a = DosFile::OpenRead(a), file_b = DosFile::OpenRead(b);
  std::vector<uint8_t> piece_a(kPieceSize), piece_b(kPieceSize);
  for (;;) {
    const size_t n = file_a.Read(piece_a.data(), piece_a.size());
    if (file_b.Read(piece_b.data(), n) != n ||
        !std::equal(piece_a.begin(), piece_a.begin() + static_cast<ptrdiff_t>(n),
                    piece_b.begin())) {
      return false;
    }
    if (n < piece_a.size()) return true;
  }
}

// The plan for entry `index`, whose game file is `now`.
Plan PlanFor(const Generation& generation, size_t index, const FileState& now) {
  const GenerationEntry& entry = generation.entries[index];
  // As the run left it: the game has not touched it since.
  if (generation.after && now == (*generation.after)[index]) {
    return (*generation.after)[index] == entry.before ? Plan::kUnchanged : Plan::kPutBack;
  }
  // As it was before the run: the run did not change it, or an undo put it back already.
  if (entry.before ? SameContent(entry.path, StoredPath(generation, entry)) : !now) {
    return Plan::kUnchanged;
  }
  return generation.after ? Plan::kChanged : Plan::kUnknown;
}

// Puts one file back. One that the game changed after the plan looked at it is left alone: the
// staging file's commit refuses it.
void PutBack(const Generation& generation, const GenerationEntry& entry, const FileState& seen) {
  if (!entry.before) {
    // The run made this file; before it there was none.
    RemoveFileIfExists(entry.path);
    SyncDirectoryOf(entry.path);
    return;
  }
  DosFile kept = DosFile::OpenRead(StoredPath(generation, entry));
  StagedFile staged(entry.path);
  staged.ExpectTarget(seen);
  std::vector<uint8_t> piece(kPieceSize);
  while (const size_t n = kept.Read(piece.data(), piece.size())) staged.Write(piece.data(), n);
  kept.Close();
  staged.Commit();
}

// Names hold code page 437 bytes, as the control file does: shown in UTF-8, with no control code
// reaching the terminal.
void Say(std::FILE* stream, const std::string& line) {
  std::fprintf(stream, "%s\n", Cp437ToUtf8(line).c_str());
}

}  // namespace

std::vector<GameFile> ReplacedGameFiles(const ControlRecord& control) {
  const ControlRecord& c = control;
  const std::string sector = SectorFilePath(c);
  const std::string here = c.PermaWarpsOn ? LiveSectorPath(c) : sector;
  const bool perma_here = here != sector && !SameFile(here, sector);
  std::vector<GameFile> files;
  if (c.WormHoleOn || c.BlackHoleOn || (c.PermaWarpsOn && !perma_here)) {
    files.push_back({"sector", sector});
  }
  if (perma_here) files.push_back({"sector-here", here});
  files.push_back({"settings", SettingsFilePath(c)});
  if (c.BlackHoleOn) files.push_back({"black-hole", BlackHoleFilePath(c)});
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
  const std::string sysop_log = SysopLogPath(control);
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
    // A kept link that is still the game's file: a run killed before it replaced the file, and
    // before it could make the link a copy. The run did not change that file.
    if (entry.before && SameFile(entry.path, StoredPath(generation, entry))) {
      steps.push_back({&entry, Plan::kUnchanged, {}});
      continue;
    }
    if (entry.before && !SameKept(entry.kept, StateOf(StoredPath(generation, entry)))) {
      Say(err, "The backup of " + entry.path + " in " + generation.folder +
                   " is damaged; nothing was put back.");
      return kRefused;
    }
    const FileState now = StateOf(entry.path);
    const Plan plan = PlanFor(generation, i, now);
    if (plan == Plan::kChanged || plan == Plan::kUnknown) lost.push_back(entry.path);
    if (plan == Plan::kUnknown) unknown = true;
    steps.push_back({&entry, plan, now});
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
    if (step.plan != Plan::kUnchanged) PutBack(generation, *step.entry, step.seen);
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
