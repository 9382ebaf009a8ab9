#include "edit/data_files.h"

#include <unistd.h>

#include <array>

#include "common/dos_file.h"
#include "common/dos_path.h"

#ifndef KX_DATA_DIR
#define KX_DATA_DIR "/usr/local/share/kxkorvex"
#endif

namespace kx {

std::string FindDataFile(std::string_view dos_name, const std::vector<std::string>& fallback_dirs) {
  const std::string here = ResolveDosName(dos_name);
  if (FileExists(here)) return here;
  for (const std::string& dir : fallback_dirs) {
    if (dir.empty()) continue;
    std::string candidate = ResolveDosName(dir + "/" + std::string(dos_name));
    if (FileExists(candidate)) return candidate;
  }
  return here;
}

std::vector<std::string> EditorDataDirectories() {
  std::vector<std::string> dirs;
  std::array<char, 4096> buffer{};
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n > 0) {
    std::string exe(buffer.data(), static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash != std::string::npos) {
      const std::string exe_dir = exe.substr(0, slash);
      dirs.push_back(exe_dir);
      // An installed kxedit in PREFIX/bin finds its files in PREFIX/share/kxkorvex, wherever
      // the prefix lies (a package, a tree made by `cmake --install --prefix`).
      dirs.push_back(exe_dir + "/../share/kxkorvex");
    }
  }
  dirs.emplace_back(KX_DATA_DIR);
  return dirs;
}

}  // namespace kx
