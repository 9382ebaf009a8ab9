#include "rules/night_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <utility>

#include "files/dos_error.h"
#include "files/dos_path.h"
#include "files/file_system.h"
#include "files/mount_modes.h"
#include "files/trust.h"

namespace kx {
namespace {

// The record of a generation that an earlier version made.
constexpr char kEarlierRecordName[] = "MANIFEST";
constexpr char kEarlierRecordHeader[] = "kxkorvex backup 3";

// A folder that only this user (or the owner of the BBS directory) can change: anyone else who
// could swap the files in it could make the run keep, or an undo put back, what they choose.
void RequireTrusted(const Directory& folder, const std::string& parent_path) {
  struct stat st;
  if (folder.files().StatOpen(folder.fd(), st) != 0)
    ThrowFileError(errno, FileOp::kStat, folder.path());
  struct stat parent;
  const bool parent_known = folder.files().Stat(parent_path, parent) == 0;
  const std::optional<uid_t> tree_owner =
      parent_known ? std::optional(parent.st_uid) : std::nullopt;
  const bool owner_ok = OwnedBy(st, ::geteuid(), tree_owner);
  if (OthersMayChange(st, ::geteuid(), tree_owner)) {
    throw Refusal(UntrustedBackupFolderText(folder.files(), folder.path(), owner_ok));
  }
}

[[noreturn]] void Damaged(const std::string& path, const std::string& reason) {
  throw DosError(kDiskReadError, FileOp::kRead, path, reason);
}

bool KnownRole(const std::string& role) {
  return role == "sector" || role == "sector-here" || role == "settings" || role == "black-hole";
}

// Reads a journal's lines, one kind of line at a time, into the night it tells of. Any line
// that cannot be one the run wrote makes the journal damaged.
class JournalReader {
 public:
  JournalReader(const Directory& parent, const Directory& folder, Night& night)
      : parent_(parent), folder_(folder), night_(night), path_(folder.PathOf(kJournalName)) {}

  // Takes one whole line, its check taken off.
  void Read(const std::string& content) {
    std::istringstream in(content);
    std::string word;
    in >> word;
    if (!header_) {
      Header(content);
    } else if (word == "file") {
      File(in);
    } else if (word == "append" && night_.version >= 2) {
      Append(in);
    } else if (word == "blackhole" && night_.version == 1) {
      BlackHole(in);
    } else if (word == "after") {
      After(in);
    } else if (word == "end") {
      in >> night_.end;
      night_.ended = true;
    } else if (word == "undo") {
      Undo(in);
    } else if (word == "undone") {
      std::string by;
      in >> by >> night_.undone_by;
    } else {
      Damaged("a line of an unknown kind");
    }
  }

  bool header() const { return header_; }
  const std::string& path() const { return path_; }

 private:
  [[noreturn]] void Damaged(const std::string& reason) const { kx::Damaged(path_, reason); }

  // "kxkorvex journal 3 NAME backup|nobackup [ORDER]", or an earlier version's header.
  void Header(const std::string& content) {
    const std::string head_text = std::string(kJournalHeader) + " ";
    const std::string second_text = std::string(kSecondJournalHeader) + " ";
    const std::string earlier_text = std::string(kEarlierJournalHeader) + " ";
    const std::string* known = content.starts_with(head_text)      ? &head_text
                               : content.starts_with(second_text)  ? &second_text
                               : content.starts_with(earlier_text) ? &earlier_text
                                                                   : nullptr;
    night_.version = known == &earlier_text ? 1 : known == &second_text ? 2 : 3;
    std::istringstream head(known != nullptr ? content.substr(known->size()) : std::string());
    std::string journal_name, kind;
    head >> journal_name >> kind;
    if (journal_name != night_.name || (kind != "backup" && kind != "nobackup")) {
      Damaged("not a journal of this night");
    }
    if (std::string order; head >> order) {
      if (!IsDigits(order, 0, order.size()) || order.size() > 18 || order.front() == '0') {
        Damaged("an order that cannot be read");
      }
      night_.order = std::stoull(order);
    }
    night_.backup = kind == "backup";
    header_ = true;
  }

  // A game file of the night: "file ROLE KEPT BEFORE PATH".
  void File(std::istringstream& in) {
    NightEntry entry;
    std::string stored, before, escaped;
    if (!(in >> entry.role >> stored >> before >> escaped) || !KnownRole(entry.role)) {
      Damaged("a file line that cannot be read");
    }
    entry.stored = stored == "-" ? "" : UnescapePath(stored);
    // The names are matched in any case, as the game's are: a tree copied or restored by a
    // tool that changed their case is still this night's.
    entry.path = ResolveDosName(parent_.files(),
                                night_.version == 1
                                    ? UnescapePath(escaped)
                                    : HostPath(DirectoryOf(parent_.path()), UnescapePath(escaped)));
    if (before != "-") {
      entry.before = Fingerprint::FromText(before);
      if (!entry.before) Damaged("a fingerprint that cannot be read");
    }
    // A kept file's name is a plain name in the folder, never a path out of it, and one file
    // keeps one role.
    if (entry.stored.find('/') != std::string::npos || entry.stored == "." ||
        entry.stored == ".." || SameIgnoringCase(entry.stored, kJournalName) ||
        SameIgnoringCase(entry.stored.substr(0, sizeof kStagedPrefix - 1), kStagedPrefix) ||
        (!entry.stored.empty() && !stored_names_.insert(FoldedName(entry.stored)).second) ||
        (night_.backup && entry.stored.empty() == entry.before.has_value())) {
      Damaged("a kept file named outside its folder");
    }
    if (!entry.stored.empty()) entry.stored = folder_.NameOf(entry.stored);
    night_.entries.push_back(std::move(entry));
  }

  // The lines the night appends to a log: "append ROLE SIZE CUT HEX PATH".
  void Append(std::istringstream& in) {
    NightAppend append;
    std::string hex, escaped;
    std::optional<std::string> bytes;
    if (!(in >> append.role >> append.size >> append.cut >> hex >> escaped) ||
        (append.role != "sysop-log" && append.role != "user-log") || append.cut < 0 ||
        append.cut > append.size || !(bytes = BytesOfHex(hex))) {
      Damaged("an append line that cannot be read");
    }
    append.bytes = std::move(*bytes);
    append.path = ResolveDosName(parent_.files(),
                                 HostPath(DirectoryOf(parent_.path()), UnescapePath(escaped)));
    night_.appends.push_back(std::move(append));
  }

  // An earlier version's record of its black hole's pair.
  void BlackHole(std::istringstream& in) {
    std::string old_sectors, new_sectors, old_entry, new_entry;
    in >> old_sectors >> new_sectors >> old_entry >> new_entry;
    const auto old_print = Fingerprint::FromText(old_sectors);
    const auto new_print = Fingerprint::FromText(new_sectors);
    const auto old_hole = EntryFromText(old_entry);
    const auto new_hole = EntryFromText(new_entry);
    // The new black hole is a sector the run draws: anything else was not written by it.
    if (!old_print || !new_print || !old_hole || !new_hole ||
        !IsBlackHoleSector(new_hole->sector)) {
      Damaged("a black-hole record that cannot be one");
    }
    night_.black_hole = BlackHolePair{*old_print, *new_print, *old_hole, *new_hole};
  }

  // A file's state after the night: "after ROLE FINGERPRINT|unchanged|-".
  void After(std::istringstream& in) {
    std::string role, state;
    in >> role >> state;
    NightEntry* entry = nullptr;
    for (NightEntry& e : night_.entries) {
      if (e.role == role) entry = &e;
    }
    if (entry == nullptr) Damaged("an end for a file the night does not name");
    entry->ended = true;
    entry->changed = state != "unchanged";
    if (entry->changed && state != "-") {
      entry->after = Fingerprint::FromText(state);
      if (!entry->after) Damaged("a fingerprint that cannot be read");
    }
  }

  // An undo's marks: "undo begin NIGHT...", "undo end", "undo abandoned".
  void Undo(std::istringstream& in) {
    std::string what;
    in >> what;
    if (what == "begin") {
      night_.undo_of.clear();
      for (std::string n; in >> n;) night_.undo_of.push_back(n);
      if (night_.undo_of.empty() || night_.undo_of.front() != night_.name) {
        Damaged("an undo that does not start at its night");
      }
    } else if (what == "end") {
      night_.undo_ended = true;
    } else if (what == "abandoned") {
      night_.undo_of.clear();
    }
  }

  const Directory& parent_;
  const Directory& folder_;
  Night& night_;
  const std::string path_;
  bool header_ = false;
  std::set<std::string> stored_names_;
};

// Reads the journal of the folder `name`: the night it tells of, or nothing when the folder
// holds none (a folder this program did not make, or one an earlier version made, which
// `earlier` then says). A folder under its private name whose journal is not of this version
// is an uncommitted night: read only `with_private`.
std::optional<Night> ReadJournal(const Directory& parent, const std::string& name, bool& earlier,
                                 bool with_private) {
  earlier = false;
  const bool private_name = !IsNightName(name);
  std::optional<Directory> folder = parent.Folder(name);
  if (!folder) return std::nullopt;
  std::optional<DosFile> file = folder->OpenFile(kJournalName, false);
  if (!file) {
    if (std::optional<DosFile> record = folder->OpenFile(kEarlierRecordName, false)) {
      char head[sizeof kEarlierRecordHeader] = {};
      const size_t n = record->Read(head, sizeof head - 1);
      earlier = std::string(head, n) == kEarlierRecordHeader;
    }
    return std::nullopt;
  }
  RequireTrusted(*folder, parent.path());
  RequireTrustedRecord(*file, parent);
  const std::string text = ReadWholeRecord(*file);
  if (private_name && !with_private && !text.starts_with(std::string(kJournalHeader) + " ")) {
    return std::nullopt;
  }

  Night night;
  night.name = NightOfFolderName(name);
  night.folder = folder->path();
  JournalReader reader(parent, *folder, night);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    const std::optional<std::string> checked = CheckedLineText(text.substr(at, end - at));
    if (!checked) break;  // a torn line: what follows it was never written whole
    reader.Read(*checked);
    at = end + 1;
  }
  // A night killed while it wrote its first lines had not begun to change anything yet.
  if (!reader.header() && !private_name) Damaged(reader.path(), "no journal header");
  night.valid_size = at;
  // The journal takes its own name in a folder under its private name only once it is whole
  // and flushed: that rename commits the night. Earlier versions committed by renaming the
  // folder, so a folder of theirs that kept its private name was never committed.
  night.committed = !private_name || (reader.header() && night.version >= 3);
  return night;
}

std::vector<std::string> NightFolderNames(const Directory& folder) {
  std::vector<std::string> names;
  for (const std::string& name : folder.Names()) {
    if (!NightOfFolderName(name).empty()) names.push_back(name);
  }
  return names;
}

// The number after `n` as text: "2" after "1", "10" after "9".
std::string NextNumber(std::string n) {
  for (size_t i = n.size(); i-- > 0;) {
    if (n[i] != '9') {
      ++n[i];
      return n;
    }
    n[i] = '0';
  }
  return "1" + n;
}

std::string NightNameAt(std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &local);
  return name;
}

}  // namespace

// "YYYYMMDD-HHMMSS" or "YYYYMMDD-HHMMSS-N", N a number from 2 without leading zeros.
bool IsNightName(const std::string& name) {
  if (name.size() < 15 || !IsDigits(name, 0, 8) || name[8] != '-' || !IsDigits(name, 9, 6)) {
    return false;
  }
  if (name.size() == 15) return true;
  return name[15] == '-' && name.size() > 16 && name.size() <= 34 && name[16] != '0' &&
         IsDigits(name, 16, name.size() - 16);
}

std::string NightOfFolderName(const std::string& folder_name) {
  if (IsNightName(folder_name)) return folder_name;
  const size_t prefix = sizeof kPrivatePrefix - 1;
  if (folder_name.size() > prefix &&
      SameIgnoringCase(folder_name.substr(0, prefix), kPrivatePrefix) &&
      IsNightName(folder_name.substr(prefix))) {
    return folder_name.substr(prefix);
  }
  return "";
}

// Order of nights: by time, then by the number of the run within one second, compared as a
// number of any length.
bool NightBefore(const std::string& a, const std::string& b) {
  const int time = a.compare(0, 15, b, 0, 15);
  if (time != 0) return time < 0;
  const std::string run_a = a.size() > 16 ? a.substr(16) : "1";
  const std::string run_b = b.size() > 16 ? b.substr(16) : "1";
  if (run_a.size() != run_b.size()) return run_a.size() < run_b.size();
  return run_a < run_b;
}

// The backup folder, made when `create`; nothing when it is not there.
std::optional<Directory> OpenBackupFolder(FileSystem& files, const std::string& backup_folder,
                                          bool create) {
  bool made = false;
  if (create) {
    made = files.MakeDirectoryAt(AT_FDCWD, backup_folder, 0700) == 0;
    if (!made && errno != EEXIST) ThrowFileError(errno, FileOp::kCreate, backup_folder);
  }
  struct stat st;
  if (files.StatAt(AT_FDCWD, backup_folder, st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
    throw Refusal(PrintableName(backup_folder) +
                  (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a folder") +
                  ", so kxkorvex keeps no backup and no record there. Nothing was changed. Move "
                  "it away.");
  }
  std::optional<Directory> folder = Directory::Open(files, backup_folder);
  if (folder) RequireTrusted(*folder, DirectoryOf(backup_folder));
  if (made && folder) SyncDirectoryOf(files, backup_folder);
  return folder;
}

std::string UntrustedBackupFolderText(FileSystem& files, const std::string& path, bool owner_ok) {
  return PrintableName(path) +
         (owner_ok ? " can be changed by other users" : " belongs to another user") +
         ", so kxkorvex neither keeps a backup nor trusts a record in it. Nothing was changed. "
         "Make it a folder that only you can change (" +
         KeepToOwnerAdvice(files, path) + "), or move it away.";
}

void RequireTrustedRecord(DosFile& file, const Directory& backup_folder) {
  struct stat st, parent_st;
  if (file.files().StatOpen(file.fd(), st) != 0) ThrowFileError(errno, FileOp::kStat, file.path());
  const bool parent_known = backup_folder.files().StatOpen(backup_folder.fd(), parent_st) == 0;
  if (!TrustedRecord(st, ::geteuid(),
                     parent_known ? std::optional(parent_st.st_uid) : std::nullopt)) {
    RefuseUntrusted(file.path());
  }
}

std::string ReadWholeRecord(DosFile& file) {
  std::string text = file.ReadUpTo();
  file.Close();
  return text;
}

void RefuseUntrusted(const std::string& path) {
  throw Refusal(PrintableName(path) +
                " could have been written by another user, so kxkorvex does not trust it. "
                "Nothing was changed. Check it, then remove it or make it yours alone.");
}

std::string BackupFolderPath(FileSystem& files, const std::string& bbs_path) {
  return ResolveDosName(files, bbs_path + kBackupFolderName);
}

bool Night::changed_anything() const {
  return std::any_of(entries.begin(), entries.end(),
                     [](const NightEntry& entry) { return !entry.ended || entry.changed; });
}

const NightEntry* Night::Entry(const std::string& role) const {
  for (const NightEntry& entry : entries) {
    if (entry.role == role) return &entry;
  }
  return nullptr;
}

std::string StoredPath(const Night& night, const NightEntry& entry) {
  return night.folder + "/" + entry.stored;
}

std::string StagedPath(const Night& night, const NightEntry& entry) {
  return night.folder + "/" + kStagedPrefix + entry.role;
}

std::string TreePath(FileSystem& files, const std::string& bbs, const std::string& path) {
  const std::optional<std::string> tree = files.CanonicalName(bbs);
  const std::optional<std::string> full = files.CanonicalName(path);
  if (!tree || !full) return path;
  const std::string prefix = *tree == "/" ? "/" : *tree + "/";
  return full->starts_with(prefix) ? full->substr(prefix.size()) : *full;
}

std::string HostPath(const std::string& bbs, const std::string& tree_path) {
  if (tree_path.starts_with("/")) return tree_path;
  return (bbs.empty() ? std::string(".") : bbs) + "/" + tree_path;
}

std::string NightTime(const std::string& name) {
  if (name.size() < 15) return name;
  return name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2) + " " +
         name.substr(9, 2) + ":" + name.substr(11, 2) + ":" + name.substr(13, 2) +
         (name.size() > 15 ? " (" + name.substr(16) + ")" : "");
}

std::vector<Night> ReadNights(FileSystem& files, const std::string& backup_folder,
                              bool with_private) {
  std::optional<Directory> folder = OpenBackupFolder(files, backup_folder, false);
  if (!folder) return {};
  std::vector<Night> nights;
  for (const std::string& name : NightFolderNames(*folder)) {
    bool earlier = false;
    std::optional<Night> night = ReadJournal(*folder, name, earlier, with_private);
    if (night) {
      nights.push_back(std::move(*night));
    } else if (earlier && IsNightName(name)) {
      Night old;
      old.name = name;
      old.folder = folder->PathOf(name);
      old.earlier_format = true;
      old.ended = true;
      nights.push_back(std::move(old));
    }
  }
  // A committed night keeps its private name where its folder was not renamed after the commit.
  // Should a folder of its own name be there too (a copy of the tree merged over another), that
  // one is the night, and the private one is left alone.
  std::erase_if(nights, [&](const Night& night) {
    return night.committed && night.folder != folder->PathOf(night.name) &&
           std::any_of(nights.begin(), nights.end(), [&](const Night& other) {
             return &other != &night && other.committed && other.name == night.name &&
                    other.folder == folder->PathOf(other.name);
           });
  });
  std::sort(nights.begin(), nights.end(), NightsInOrder);
  return nights;
}

void AppendToJournal(FileSystem& files, Night& night, const std::vector<std::string>& lines,
                     bool durable) {
  std::optional<Directory> folder = Directory::Open(files, night.folder);
  if (!folder) ThrowFileError(ENOENT, FileOp::kOpen, night.folder);
  std::optional<DosFile> file = folder->OpenFile(kJournalName, true);
  if (!file) ThrowFileError(ENOENT, FileOp::kOpen, folder->PathOf(kJournalName));
  std::string text;
  for (const std::string& line : lines) text += JournalLine(line);
  if (file->Size() != static_cast<int64_t>(night.valid_size)) {
    file->Truncate(static_cast<int64_t>(night.valid_size));
  }
  file->Seek(static_cast<int64_t>(night.valid_size));
  file->Write(text.data(), text.size());
  if (durable) file->Sync();
  file->Close();
  night.valid_size += text.size();
}

std::string NextNightName(const std::vector<std::string>& taken, std::time_t now) {
  const std::string second = NightNameAt(now);
  std::optional<std::string> highest;
  for (const std::string& name : taken) {
    if (!IsNightName(name) || name.compare(0, 15, second) != 0) continue;
    if (!highest || NightBefore(*highest, name)) highest = name;
  }
  if (!highest) return second;
  return second + "-" + NextNumber(highest->size() > 16 ? highest->substr(16) : "1");
}

std::string NextNightNameIn(const Directory& folder, std::time_t now) {
  std::vector<std::string> taken;
  for (const std::string& name : folder.Names()) {
    const std::string night = NightOfFolderName(name);
    taken.push_back(night.empty() ? name : night);
  }
  return NextNightName(taken, now);
}

bool NightsInOrder(const Night& a, const Night& b) {
  if ((a.order == 0) != (b.order == 0)) return a.order == 0;
  if (a.order != b.order) return a.order < b.order;
  return NightBefore(a.name, b.name);
}

uint64_t NextNightOrder(const std::vector<Night>& nights) {
  uint64_t highest = 0;
  for (const Night& night : nights) highest = std::max(highest, night.order);
  return highest + 1;
}

bool NamedAfter(const std::string& name, std::time_t now) {
  return IsNightName(name) && name.compare(0, 15, NightNameAt(now)) > 0;
}

}  // namespace kx
