#include "files/dos_path.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "files/file_system.h"

namespace kx {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Finds `part` in `directory`, as MatchDosName does. Returns an empty string when there is none.
std::string FindEntry(FileSystem& files, const std::string& directory, std::string_view part) {
  const std::optional<std::vector<std::string>> names =
      files.ListDirectory(directory.empty() ? "." : directory);
  if (!names) return {};
  return MatchDosName(*names, part);
}

}  // namespace

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

std::string MatchDosName(const std::vector<std::string>& names, std::string_view part) {
  std::vector<std::string> matches;
  for (const std::string& name : names) {
    if (name == part) return std::string(part);
    if (SameIgnoringCase(name, part)) matches.push_back(name);
  }
  if (matches.empty()) return {};
  return *std::min_element(matches.begin(), matches.end());
}

std::string ResolveDosName(FileSystem& files, std::string_view dos_name) {
  std::string result;
  if (!dos_name.empty() && IsSeparator(dos_name.front())) result.push_back('/');
  bool resolving = true;
  size_t start = 0;
  while (start <= dos_name.size()) {
    size_t end = start;
    while (end < dos_name.size() && !IsSeparator(dos_name[end])) ++end;
    const std::string_view part = dos_name.substr(start, end - start);
    const bool last = end >= dos_name.size();
    if (!part.empty()) {
      std::string found;
      if (resolving && part != "." && part != "..") found = FindEntry(files, result, part);
      if (found.empty()) {
        if (part != "." && part != "..") resolving = false;
        found = std::string(part);
      }
      result.append(found);
      if (!last) result.push_back('/');
    }
    start = end + 1;
  }
  return result;
}

}  // namespace kx
