#include "run/dry_run.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "check/check_report.h"
#include "check/universe_files.h"
#include "check/warp_changes.h"
#include "common/cp437.h"
#include "common/directory.h"
#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/file_copy.h"
#include "common/file_system.h"
#include "common/game_paths.h"
#include "common/screen.h"
#include "run/black_hole.h"
#include "run/run_driver.h"

namespace kx {
namespace {

constexpr int kRefused = 1;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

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

// Takes the bytes of a copy into memory.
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

// Makes the folder `path` and those above it that are missing (each 0700); a folder that is
// there already is kept.
void MakeFolders(FileSystem& files, const std::string& path) {
  if (path.empty() || path == "/" || path == ".") return;
  struct stat st;
  if (files.Stat(path, st) == 0 && S_ISDIR(st.st_mode)) return;
  MakeFolders(files, DirectoryOf(path));
  if (files.MakeDirectoryAt(AT_FDCWD, path, 0700) != 0 && errno != EEXIST) {
    ThrowFileError(errno, FileOp::kCreate, path);
  }
}

// Removes `path` and everything under it, as far as it can; a link in it is removed, never
// followed.
void RemoveTree(FileSystem& files, const std::string& path) {
  const std::optional<std::vector<std::string>> names = files.ListDirectory(path);
  for (const std::string& name : names.value_or(std::vector<std::string>{})) {
    if (name == "." || name == "..") continue;
    const std::string entry = path + "/" + name;
    struct stat st;
    if (files.StatLink(entry, st) == 0 && S_ISDIR(st.st_mode)) {
      RemoveTree(files, entry);
    } else {
      files.Unlink(entry);
    }
  }
  files.UnlinkAt(AT_FDCWD, path, AT_REMOVEDIR);
}

// A private folder under the temporary directory that mirrors the directories of the game's
// tree: each directory the control file names gets one private directory, so that two names
// for one directory stay one directory.
class PrivateTree {
 public:
  explicit PrivateTree(FileSystem& files) : files_(files) {
    const char* base = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kxkorvex-dry-run.XXXXXX";
    std::optional<std::string> made = files_.MakeTemporaryDirectory(pattern);
    if (!made) ThrowFileError(errno, FileOp::kCreate, pattern);
    root_ = std::move(*made);
  }
  ~PrivateTree() { RemoveTree(files_, root_); }
  PrivateTree(const PrivateTree&) = delete;
  PrivateTree& operator=(const PrivateTree&) = delete;

  // The private directory for the directory `dos_directory` names ("" is the current one).
  std::string DirectoryFor(const std::string& dos_directory) {
    const std::string host = ResolveDosName(files_, dos_directory.empty() ? "." : dos_directory);
    std::string key = files_.RealPath(host).value_or("");
    if (key.empty()) return root_ + "/missing";  // a directory that is not there stays missing
    auto found = dirs_.find(key);
    if (found != dirs_.end()) return found->second;
    const std::string dir = root_ + "/d" + std::to_string(dirs_.size() + 1);
    if (files_.MakeDirectoryAt(AT_FDCWD, dir, 0700) != 0) {
      ThrowFileError(errno, FileOp::kCreate, dir);
    }
    shown_.emplace_back(dir + "/", dos_directory);
    return dirs_[key] = dir;
  }

  // A path of the control file ("" or ending in a separator, or not) in the private tree.
  std::string PathFor(const std::string& dos_path) {
    size_t cut = dos_path.size();
    while (cut > 0 && !IsSeparator(dos_path[cut - 1])) --cut;
    return DirectoryFor(dos_path.substr(0, cut)) + "/" + dos_path.substr(cut);
  }

  // Copies the file `dos_directory` + `name` names in the tree, when there is one, to the same
  // name under `private_directory`, with its permissions.
  void Copy(const std::string& dos_directory, const std::string& name) {
    const std::string host = ResolveDosName(files_, dos_directory + name);
    struct stat st;
    if (files_.Stat(host, st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::string target = TargetFor(dos_directory, name);
    MakeFolders(files_, DirectoryOf(target));
    DosFile from = DosFile::OpenRead(files_, host);
    DosFile copy = DosFile::Create(files_, target);
    CopyContent(from, copy);
    from.Close();
    copy.Close();
    files_.ChangeMode(target, st.st_mode & 0777);
  }

  // Makes the private folder that holds `dos_directory` + `name` where the tree has that folder,
  // for a file the run creates there (the PermaWarps working copy).
  void MakeFolderOf(const std::string& dos_directory, const std::string& name) {
    const std::string host = ResolveDosName(files_, dos_directory + name);
    struct stat st;
    if (files_.Stat(DirectoryOf(host), st) != 0 || !S_ISDIR(st.st_mode)) return;
    MakeFolders(files_, DirectoryOf(TargetFor(dos_directory, name)));
  }

  // `text` with every private directory written as the directory of the tree it stands for.
  std::string Shown(std::string text) const {
    for (const auto& [private_prefix, dos_directory] : shown_) {
      for (size_t at; (at = text.find(private_prefix)) != std::string::npos;) {
        text.replace(at, private_prefix.size(), dos_directory);
      }
    }
    return text;
  }

 private:
  // Where the copy of `dos_directory` + `name` goes: the same name under the private directory.
  std::string TargetFor(const std::string& dos_directory, const std::string& name) {
    const std::string host = ResolveDosName(files_, dos_directory + name);
    std::string relative = name;
    const std::string host_directory = ResolveDosName(files_, dos_directory);
    if (!host_directory.empty() && host.rfind(host_directory, 0) == 0) {
      relative = host.substr(host_directory.size());
    } else if (host_directory.empty()) {
      relative = host;
    }
    std::string target = PathFor(dos_directory) + relative;
    for (char& c : target) {
      if (c == '\\') c = '/';
    }
    return target;
  }

  FileSystem& files_;
  std::string root_;
  std::map<std::string, std::string> dirs_;  // real directory -> private directory
  std::vector<std::pair<std::string, std::string>> shown_;
};

// Whether a name goes up out of its directory: the private copy of such a name could lie
// outside the private tree.
bool ClimbsOut(const std::string& name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

// The directory part of a control-file path, up to and with its last separator.
std::string DirectoryPart(const std::string& path) {
  size_t cut = path.size();
  while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
  return path.substr(0, cut);
}

// Writes code page 437 text as UTF-8, line by line, so that the line ends stay line ends and
// every other control byte shows as its glyph.
void Print(std::FILE* out, const std::string& cp437) {
  size_t start = 0;
  while (start < cp437.size()) {
    size_t end = cp437.find('\n', start);
    const bool ended = end != std::string::npos;
    if (!ended) end = cp437.size();
    const std::string text = Cp437ToUtf8(std::string_view(cp437).substr(start, end - start));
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

void ReportSectorChanges(FileSystem& files, std::FILE* out, const std::string& dos_name,
                         const std::string& before, const std::string& after) {
  ChangeSection section;
  section.file_name = dos_name;
  const std::optional<SectorFileWarps> old_warps = ReadOptionalSectorFileWarps(files, before);
  const std::optional<SectorFileWarps> new_warps = ReadOptionalSectorFileWarps(files, after);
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

void ReportBlackHole(FileSystem& files, std::FILE* out, const std::string& before,
                     const std::string& after, int64_t sector_count) {
  const std::optional<BlackHoleData> old_data = ReadBlackHoleData(files, before);
  const std::optional<BlackHoleData> new_data = ReadBlackHoleData(files, after);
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

void ReportSettings(FileSystem& files, std::FILE* out, const ControlRecord& control,
                    const std::string& before, const std::string& after) {
  std::vector<SettingView> old_settings, new_settings;
  try {
    old_settings = DescribeSettings(ReadSettingsRecord(files, before), control);
    new_settings = DescribeSettings(ReadSettingsRecord(files, after), control);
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
void ReportLog(FileSystem& files, std::FILE* out, const std::string& title,
               const std::string& before, const std::string& after) {
  const int64_t from = std::max<int64_t>(0, SizeOf(files, before) - 128);
  Print(out, "\n" + title + "\n");
  for (const std::string& line :
       AppendedLines(ReadFrom(files, before, from), ReadFrom(files, after, from))) {
    Print(out, "  " + line + "\n");
  }
}

}  // namespace

int DryRun(FileSystem& files, const ControlRecord& control, const std::string& control_name,
           Clock& clock, std::FILE* out, std::FILE* err) {
  const ControlRecord& c = control;
  for (const std::string* name : {&c.SectorFileName, &c.SettingsFileName, &c.BlackHoleFileName,
                                  &c.SysopLogName, &c.UserLogName}) {
    if (ClimbsOut(*name)) {
      Print(err, "The dry run cannot copy " + *name +
                     ": a name of the control file goes up a directory with \"..\".\n");
      return kRefused;
    }
    if (!name->empty() && IsSeparator((*name)[0])) {
      Print(err, "The dry run cannot copy " + *name +
                     ": a name of the control file starts at the root of the disk.\n");
      return kRefused;
    }
  }
  const std::string bbs = DirectoryPart(c.BbsPath);
  const std::string data = DirectoryPart(c.DataPath);
  const std::string bbs_rest = c.BbsPath.substr(bbs.size());
  const std::string data_rest = c.DataPath.substr(data.size());

  PrivateTree tree(files);
  ControlRecord dry = control;
  dry.BbsPath = tree.PathFor(c.BbsPath);
  dry.DataPath = tree.PathFor(c.DataPath);
  const std::string here = tree.DirectoryFor("");
  for (const std::string& name : {c.SettingsFileName, c.SectorFileName, c.BlackHoleFileName}) {
    tree.Copy(bbs, bbs_rest + name);
  }
  for (const std::string* name : {&c.SysopLogName, &c.UserLogName}) {
    tree.Copy(data, data_rest + *name);
  }
  if (c.PermaWarpsOn) tree.MakeFolderOf(data, data_rest + c.SectorFileName);
  for (const std::string& name :
       {std::string("KX.IBM"), std::string("KXKORVEX.IBM"), c.SectorFileName}) {
    tree.Copy("", name);
  }

  // The run looks the control file up among the others before it changes anything.
  const std::string control_directory = DirectoryPart(control_name);
  tree.Copy(control_directory, control_name.substr(control_directory.size()));
  const std::string private_control = tree.PathFor(control_name);

  TextScreen screen;
  LineRecorder recorder;
  screen.SetListener(&recorder);
  // No one watches the dry run's screen; the pauses it leaves out are those a run on a terminal
  // would make.
  ClockWithoutPauses quiet_clock(clock);
  const std::optional<Directory> cwd = Directory::Open(files, ".");
  if (!cwd) ThrowFileError(ENOENT, FileOp::kOpen, ".");
  if (files.ChangeDirectory(here) != 0) ThrowFileError(errno, FileOp::kOpen, here);
  int code = 0;
  std::string stop;
  try {
    code = RunMaintenance(files, dry, private_control, screen, quiet_clock,
                          RunOptions{.kept_backups = 0});
  } catch (const DosError& error) {
    code = error.code();
    stop = error.what();
  } catch (const std::bad_alloc&) {
    code = kOutOfMemory;
    stop = "Runtime error " + std::to_string(kOutOfMemory) + ": out of memory";
  }
  if (files.ChangeDirectoryOpen(cwd->fd()) != 0) ThrowFileError(errno, FileOp::kOpen, ".");

  Print(out,
        "Dry run: kxkorvex ran on private copies of the game's files; nothing in the game's "
        "tree was changed.\nThe draws follow the clock: a real run moments later differs in "
        "detail.\n");
  if (quiet_clock.left_out > 0) {
    const int repairs = quiet_clock.left_out;
    Print(out, "On a terminal the run would pause " +
                   DurationText(quiet_clock.left_out_milliseconds) + " in all for " +
                   std::to_string(repairs) + (repairs == 1 ? " warp repair" : " warp repairs") +
                   " (a key ends each pause; without a terminal, or with --no-pause, it does "
                   "not pause).\n");
  }
  if (code != 0) {
    for (const std::string& line : recorder.lines) Print(out, tree.Shown(line) + "\n");
    if (!stop.empty()) Print(err, "The run would stop: " + tree.Shown(stop) + "\n");
    return code;
  }

  ReportSectorChanges(files, out, c.BbsPath + c.SectorFileName, SectorFilePath(files, c),
                      SectorFilePath(files, dry));
  const std::string here_sector = LiveSectorPath(files, c);
  if (c.PermaWarpsOn && !SameFile(files, here_sector, SectorFilePath(files, c))) {
    ReportSectorChanges(files, out, c.SectorFileName + " (current directory)", here_sector,
                        here + "/" + here_sector);
  }
  if (c.BlackHoleOn) {
    const std::optional<SectorFileWarps> sectors =
        ReadOptionalSectorFileWarps(files, SectorFilePath(files, dry));
    ReportBlackHole(files, out, BlackHoleFilePath(files, c), BlackHoleFilePath(files, dry),
                    sectors ? static_cast<int64_t>(sectors->records.size()) : 0);
  }
  ReportSettings(files, out, c, SettingsFilePath(files, c), SettingsFilePath(files, dry));
  ReportLog(files, out, "Lines the run would add to the sysop log " + c.DataPath + c.SysopLogName,
            SysopLogPath(files, c), SysopLogPath(files, dry));
  ReportLog(files, out, "Bulletin the run would add to the user log " + c.DataPath + c.UserLogName,
            UserLogPath(files, c), UserLogPath(files, dry));
  std::fflush(out);
  return 0;
}

}  // namespace kx
