#include "edit/settings.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/dos_path.h"
#include "files/file_copy.h"
#include "files/file_system.h"
#include "files/permissions.h"
#include "files/staged_file.h"
#include "format/bytes.h"

namespace kx {

std::string GetText(const ControlImage& settings, SettingRef slot) {
  return GetShortString(settings.data() + slot.offset, slot.size);
}

void SetText(ControlImage& settings, SettingRef slot, std::string_view text) {
  uint8_t* field = settings.data() + slot.offset;
  const size_t length = std::min<size_t>(text.size(), slot.size - 1);
  field[0] = static_cast<uint8_t>(length);
  std::copy_n(text.begin(), length, field + 1);
}

int16_t GetNumber(const ControlImage& settings, SettingRef slot) {
  return Get16(settings.data() + slot.offset);
}

void SetNumber(ControlImage& settings, SettingRef slot, int16_t value) {
  Put16(settings.data() + slot.offset, value);
}

ControlImage DefaultSettings() {
  return EncodeControlRecord(DefaultControlRecord());  // the reserved slot stays all zero
}

namespace {

// The control file opened for reading and writing, or nothing when it cannot be: missing, not
// open to us, or not a regular file (the open does not wait on a FIFO or a device under that
// name, which would hold the editor up).
std::optional<DosFile> OpenControlFile(FileSystem& files, const std::string& path) {
  try {
    return DosFile::OpenReadWrite(files, path);
  } catch (const DosError&) {
    return std::nullopt;
  }
}

}  // namespace

LoadedSettings LoadSettings(FileSystem& files, const std::vector<std::string>& parameters) {
  LoadedSettings loaded;
  std::string name = "GAMEW.CFG";
  if (parameters.size() == 1) {
    name = parameters[0];
  } else {
    loaded.notices.emplace_back("No Config file specified!");
  }
  loaded.name = name;
  const std::string path = ResolveDosName(files, name);
  loaded.settings = DefaultSettings();
  std::optional<DosFile> file = OpenControlFile(files, path);
  if (!file) {
    loaded.notices.emplace_back("Cannot find Config file!");
    return loaded;
  }
  // A file shorter than the record leaves the defaults past its end. A file that opened but
  // then cannot be read throws: the defaults shown in its stead would be saved over it.
  ControlImage image{};
  const FileIdentity identity = FileIdentity::Of(*file);
  const size_t filled = file->Read(image.data(), image.size());
  std::copy_n(image.begin(), filled, loaded.settings.begin());
  // The rest of a longer file counts too: it is what a save would replace.
  ContentHasher hasher;
  hasher.Add(image.data(), filled);
  DiscardedBytes nowhere;
  CopyContent(*file, nowhere, &hasher);
  const int64_t size = hasher.size();
  loaded.as_read = FileAsRead{identity, Fingerprint{size, hasher.Finish()}};
  loaded.loaded_path = path;
  return loaded;
}

std::vector<std::string> ScreenNotice(const LoadedSettings& loaded) {
  if (loaded.notices.empty()) return {};
  std::vector<std::string> lines = loaded.notices;
  if (!loaded.loaded_path.empty()) {
    lines.push_back("Loaded " + PrintableName(loaded.name) + ".");
    return lines;
  }
  lines.push_back("Not loaded: " + PrintableName(loaded.name) +
                  " is missing, or not a regular file that can be read and written.");
  lines.push_back("The fields show the defaults. Esc saves them as " +
                  GetText(loaded.settings, kControlFileNameSlot) +
                  " (field 1); Ctrl-C leaves without saving.");
  return lines;
}

SaveTarget WhereSaveGoes(FileSystem& files, const ControlImage& settings,
                         const std::string& loaded_path) {
  const std::string target = ResolveDosName(files, GetText(settings, kControlFileNameSlot));
  if (!loaded_path.empty() && (target == loaded_path || SameFile(files, target, loaded_path))) {
    return SaveTarget::kLoadedFile;
  }
  return FileExists(files, target) ? SaveTarget::kAnotherFile : SaveTarget::kNewFile;
}

Saver CurrentSaver() { return Saver{::geteuid(), ProcessGroups()}; }

namespace {

std::string UserName(uid_t user) {
  const passwd* entry = ::getpwuid(user);
  return entry != nullptr ? PrintableName(entry->pw_name) : "user " + std::to_string(user);
}

std::string GroupName(gid_t group) {
  const struct group* entry = ::getgrgid(group);
  return entry != nullptr ? PrintableName(entry->gr_name) : "group " + std::to_string(group);
}

}  // namespace

std::string OwnerLostBySave(FileSystem& files, const ControlImage& settings, const Saver& saver) {
  const std::string name = GetText(settings, kControlFileNameSlot);
  if (name.empty()) return {};
  return OwnerLostBySaveTo(files, ResolveDosName(files, name), name, saver);
}

std::string OwnerLostBySaveTo(FileSystem& files, const std::string& path, const std::string& name,
                              const Saver& saver) {
  struct stat st;
  if (saver.user == 0 || files.Stat(path, st) != 0) return {};
  const bool owner_kept = st.st_uid == saver.user;
  const bool group_kept =
      std::find(saver.groups.begin(), saver.groups.end(), st.st_gid) != saver.groups.end();
  if (owner_kept && group_kept) return {};
  std::string lost = owner_kept ? "group " + GroupName(st.st_gid)
                                : UserName(st.st_uid) + " (group " + GroupName(st.st_gid) + ")";
  return PrintableName(name) + " belongs to " + lost + "; saved by " + UserName(saver.user) +
         ", the new file would belong to " + UserName(saver.user) + " (group " +
         GroupName(saver.groups.front()) + ").";
}

namespace {

// The save replaces the target by a rename, which would pass over a file the sysop made
// read-only; such a target is refused as an in-place rewrite would be.
void RefuseReadOnlyTarget(FileSystem& files, const std::string& path) {
  struct stat st;
  if (files.Stat(path, st) != 0) return;
  if ((st.st_mode & 0222) == 0 || files.Access(path, W_OK, 0) != 0) {
    throw DosError(kAccessDenied, FileOp::kCreate, path);
  }
}

// Root's save gives the new file the owner and group of the file it replaces, or for a file
// made anew those of its folder when another user owns it: a file left to root would be one
// the game's user can no longer open.
void KeepOwner(FileSystem& files, StagedFile& file) {
  struct stat st;
  const std::string& replaced = file.replaced_path();
  if (files.Stat(replaced, st) != 0) {
    const size_t slash = replaced.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : replaced.substr(0, slash);
    if (files.Stat(folder, st) != 0 || st.st_uid == 0) return;
  }
  file.GiveTo(st.st_uid, st.st_gid);
}

}  // namespace

void SaveSettings(FileSystem& files, const ControlImage& settings,
                  const std::optional<std::optional<FileAsRead>>& expected) {
  SaveSettingsTo(files, settings, ResolveDosName(files, GetText(settings, kControlFileNameSlot)),
                 expected);
}

void SaveSettingsTo(FileSystem& files, const ControlImage& settings, const std::string& path,
                    const std::optional<std::optional<FileAsRead>>& expected) {
  RefuseReadOnlyTarget(files, path);
  StagedFile file(files, path);
  if (expected) file.ExpectTarget(*expected);
  if (::geteuid() == 0) KeepOwner(files, file);
  file.Write(settings.data(), settings.size());
  file.Commit();
}

}  // namespace kx
