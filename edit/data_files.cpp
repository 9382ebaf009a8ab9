/*
 * Looks for a data file by name in the current directory and then in a list of fallback folders,
 * and words the message for a name found in none. EditorDataDirectories builds that list: the
 * program's folder, taken from /proc or else worked out from argv[0] and PATH, then the install
 * folder. Lookups on disk go through the FileSystem argument, so a test can put another tree in
 * its place.
 */
#include "edit/data_files.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/dos_path.h"
#include "files/file_system.h"

#ifndef KX_DATA_DIR
#define KX_DATA_DIR "/usr/local/share/kxkorvex"
#endif

namespace kx {
namespace {

// "/opt/kxedit" gives "/opt" and "/kxedit" gives "/". A path without a slash, the empty one
// included, gives an empty string, which EditorDataDirectories takes as no folder known.
std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The program's own path as /proc gives it; empty without /proc.
std::string ProcExecutable(FileSystem& files) {
  return files.RealPath("/proc/self/exe").value_or(std::string());
}

std::string CurrentDirectory(FileSystem& files) { return files.RealPath(".").value_or("."); }

}  // namespace

std::string FindDataFile(FileSystem& files, std::string_view dos_name,
                         const std::vector<std::string>& fallback_dirs) {
  const std::string here = ResolveDosName(files, dos_name);
  if (FileExists(files, here)) return here;
  for (const std::string& dir : fallback_dirs) {
    // An empty folder would turn into "/" plus the name and search the root directory.
    if (dir.empty()) continue;
    std::string candidate = ResolveDosName(files, dir + "/" + std::string(dos_name));
    if (FileExists(files, candidate)) return candidate;
  }
  return here;
}

std::string ProgramDirectoryFromName(FileSystem& files, const std::string& argv0,
                                     const char* search_path) {
  std::optional<std::string> program;
  if (argv0.find('/') != std::string::npos) {
    program = files.RealPath(argv0);
  } else if (!argv0.empty() && search_path != nullptr) {
    const std::string path = search_path;
    // The <= gives an empty last entry its turn: with "/a:" the second round has start and end
    // both 3 and tries the current directory.
    for (size_t start = 0; start <= path.size() && !program;) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      // An empty entry of PATH stands for the current directory.
      const std::string dir = end == start ? "." : path.substr(start, end - start);
      const std::string candidate = dir + "/" + argv0;
      // RealPath follows links, so a link in a bin folder leads to the folder of the real program.
      // If it fails, the search goes on with the next entry.
      if (files.Access(candidate, X_OK, 0) == 0) program = files.RealPath(candidate);
      start = end + 1;
    }
  }
  return program ? DirectoryPart(*program) : std::string();
}

std::vector<std::string> EditorDataDirectories(FileSystem& files, const std::string& argv0) {
  std::string exe_dir = DirectoryPart(ProcExecutable(files));
  if (exe_dir.empty()) exe_dir = ProgramDirectoryFromName(files, argv0, std::getenv("PATH"));
  std::vector<std::string> dirs;
  if (!exe_dir.empty()) {
    dirs.push_back(exe_dir);
    // An installed kxedit in PREFIX/bin finds its files in PREFIX/share/kxkorvex, wherever
    // the prefix lies (a package, a tree made by `cmake --install --prefix`).
    dirs.push_back(exe_dir + "/../share/kxkorvex");
  }
  // A program that lies in the install folder itself has already put it in the list.
  if (std::find(dirs.begin(), dirs.end(), KX_DATA_DIR) == dirs.end()) {
    dirs.emplace_back(KX_DATA_DIR);
  }
  return dirs;
}

std::string PlacesLookedFor(FileSystem& files, std::string_view dos_name,
                            const std::vector<std::string>& dirs) {
  std::string line = std::string(dos_name) + " was looked for in the current directory (" +
                     PrintableName(CurrentDirectory(files)) + ")";
  for (size_t i = 0; i < dirs.size(); ++i) {
    line += i + 1 == dirs.size() ? " and in " : ", in ";
    line += PrintableName(dirs[i]);
  }
  return line + ".";
}

}  // namespace kx
