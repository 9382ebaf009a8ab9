/*
 * Rebuilds a name from left to right: ResolveDosName cuts it at either separator, and FindEntry
 * looks each part up in a listing of the path built so far. Each lookup depends on the stored
 * names found before it, so the parts must be taken in order. Nothing is cached, so the result
 * holds for the disk as it stood during the call.
 */
#include "files/dos_path.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "files/file_system.h"

namespace kx {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Finds `part` in `directory`; an exact match wins, else the first case-blind match in name
// order. Returns an empty string when there is none.
std::string FindEntry(FileSystem& files, const std::string& directory, std::string_view part) {
  // The first part of a relative name has no path before it yet, so the current directory is
  // listed.
  const std::optional<std::vector<std::string>> names =
      files.ListDirectory(directory.empty() ? "." : directory);
  if (!names) return {};
  std::vector<std::string> matches;
  bool exact = false;
  for (const std::string& name : *names) {
    if (name == part) exact = true;
    if (SameIgnoringCase(name, part)) matches.push_back(name);
  }
  if (exact) return std::string(part);
  if (matches.empty()) return {};
  // Byte order puts capitals first: "Kx.Ibm" with both "KX.IBM" and "kx.ibm" stored gives
  // "KX.IBM", whatever order the directory lists them in.
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::string ResolveDosName(FileSystem& files, std::string_view dos_name) {
  std::string result;
  if (!dos_name.empty() && IsSeparator(dos_name.front())) result.push_back('/');
  bool resolving = true;
  size_t start = 0;
  // With `<=`, a name ending in a separator gets one more, empty part, which adds nothing:
  // "bbsv6\" runs at start 0 and 6, then stops at 7.
  while (start <= dos_name.size()) {
    size_t end = start;
    while (end < dos_name.size() && !IsSeparator(dos_name[end])) ++end;
    const std::string_view part = dos_name.substr(start, end - start);
    const bool last = end >= dos_name.size();
    if (!part.empty()) {
      std::string found;
      if (resolving && part != "." && part != "..") found = FindEntry(files, result, part);
      if (found.empty()) {
        // From here on nothing is looked up, since the path built so far leads nowhere.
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
