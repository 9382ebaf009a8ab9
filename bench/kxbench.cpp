// kxbench: the helpers of the benchmark scripts.
//   kxbench universe DIR SECTORS REWARPS [after-run]
//                                         writes a game universe with two-way warps, its
//                                         control file KORVEX.CFG and the files a run needs;
//                                         with "after-run" also what a run leaves behind for a
//                                         report: the temporary sector file, from which a few
//                                         sectors of the sector file differ, and a black hole
//   kxbench time COMMAND...               runs COMMAND, its output discarded, and prints its wall
//                                         time in seconds and its peak resident size in KiB
//   kxbench copy FILE COUNT [sync]        copies FILE to FILE.copy COUNT times, each copy
//                                         flushed to the disk with "sync"
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/black_hole_file.h"
#include "common/control_record.h"
#include "common/dos_file.h"
#include "common/game_paths.h"
#include "common/sector_record.h"
#include "common/settings_record.h"

namespace {

void WriteWhole(const std::string& path, const std::string& content) {
  kx::DosFile file = kx::DosFile::Create(path);
  file.Write(content.data(), content.size());
  file.Close();
}

// A ring through all sectors plus random chords, every warp two-way, lists packed, at most six
// warps a sector. The other bytes of the records are noise.
std::vector<uint8_t> Universe(int sectors) {
  std::mt19937 random(4711);
  std::vector<kx::SectorRecord> records(static_cast<size_t>(sectors));
  for (kx::SectorRecord& record : records) {
    for (auto& byte : record) byte = static_cast<uint8_t>(random());
  }
  std::vector<std::vector<int>> warps(sectors + 1);
  auto link = [&](int a, int b) {
    if (a == b || warps[a].size() >= 6 || warps[b].size() >= 6) return;
    for (int w : warps[a]) {
      if (w == b) return;
    }
    warps[a].push_back(b);
    warps[b].push_back(a);
  };
  for (int s = 1; s <= sectors; ++s) link(s, s % sectors + 1);
  std::uniform_int_distribution<int> any(1, sectors);
  for (int i = 0; i < sectors * 4 / 5; ++i) link(any(random), any(random));
  for (int s = 1; s <= sectors; ++s) {
    kx::SectorRecord& record = records[static_cast<size_t>(s - 1)];
    kx::SetHoleSlot(record, 1, 0);
    for (int slot = 1; slot <= kx::kWarpSlots; ++slot) {
      const int value = slot <= static_cast<int>(warps[s].size()) ? warps[s][slot - 1] : 0;
      kx::SetMapSlot(record, slot, static_cast<int16_t>(value));
    }
  }
  std::vector<uint8_t> file;
  for (const kx::SectorRecord& record : records)
    file.insert(file.end(), record.begin(), record.end());
  return file;
}

// Writes the temporary sector file as the universe was, changes the first warp of a few sectors
// of the sector file as a run would, and records a black hole in the data file.
void LeaveRunBehind(const std::string& dir, const kx::ControlRecord& c,
                    std::vector<uint8_t> universe) {
  WriteWhole(dir + "/" + kx::kTemporarySectorFileName,
             std::string(universe.begin(), universe.end()));
  std::mt19937 random(1);
  std::uniform_int_distribution<int> any(1, c.SectorCount);
  for (int changed = 0; changed < 20; ++changed) {
    const size_t at = static_cast<size_t>(any(random) - 1) * kx::kSectorRecordSize;
    kx::SectorRecord record;
    std::copy_n(universe.begin() + static_cast<ptrdiff_t>(at), record.size(), record.begin());
    kx::SetMapSlot(record, 1, static_cast<int16_t>(any(random)));
    std::copy(record.begin(), record.end(), universe.begin() + static_cast<ptrdiff_t>(at));
  }
  WriteWhole(dir + "/" + c.SectorFileName, std::string(universe.begin(), universe.end()));
  kx::BlackHoleEntry hole;
  hole.sector = 11;
  hole.saved_slots = {10, 12, 0, 0, 0, 0};
  const kx::BlackHoleImage image = kx::EncodeBlackHoleEntry(hole);
  WriteWhole(dir + "/" + c.BlackHoleFileName, std::string(image.begin(), image.end()));
}

int MakeUniverse(const std::string& dir, int sectors, int rewarps, bool after_run) {
  kx::ControlRecord c;
  c.SectorFileName = "HVSTWSEC.D8A";
  c.PlanetFileName = "HVSTWPLN.D8A";
  c.SettingsFileName = "ZIZAR.CFG";
  c.BbsPath = "";  // the run starts in the BBS directory
  c.DataPath = "DATA\\";
  c.UserLogName = "USER.LOG";
  c.SysopLogName = "SYSOP.LOG";
  c.ControlFileName = "KORVEX.CFG";
  c.BlackHoleOn = 1;
  c.BlackHoleFileName = "KXBLK.SEC";
  c.WormHoleOn = 1;
  c.WormHoleSector = 93;
  c.PermaWarpsOn = 1;
  c.RewarpCount = static_cast<int16_t>(rewarps);
  c.SectorCount = static_cast<int16_t>(sectors);
  c.TurnsOn = c.ColonistOn = c.PortRegenOn = c.PlanetsOn = c.PhotonOn = c.NavHazOn = 1;
  c.TurnsLow = 100, c.TurnsHigh = 500;
  c.ColonistLow = 10, c.ColonistHigh = 90;
  c.PortRegenLow = 5, c.PortRegenHigh = 50;
  c.PlanetsLow = 1, c.PlanetsHigh = 20;
  c.PhotonLow = 1, c.PhotonHigh = 10;
  c.NavHazLow = 1, c.NavHazHigh = 30;

  ::mkdir((dir + "/DATA").c_str(), 0755);
  const kx::ControlImage image = kx::EncodeControlRecord(c);
  WriteWhole(dir + "/KORVEX.CFG", std::string(image.begin(), image.end()));
  const std::vector<uint8_t> universe = Universe(sectors);
  WriteWhole(dir + "/HVSTWSEC.D8A", std::string(universe.begin(), universe.end()));
  WriteWhole(dir + "/ZIZAR.CFG", std::string(kx::kSettingsRecordSize, '\0'));
  WriteWhole(dir + "/KX.IBM", "Korvex benchmark\r\n");
  WriteWhole(dir + "/KXKORVEX.IBM", "Tonight's universe maintenance\r\n");
  WriteWhole(dir + "/DATA/SYSOP.LOG", "");
  WriteWhole(dir + "/DATA/USER.LOG", "");
  if (after_run) LeaveRunBehind(dir, c, universe);
  return 0;
}

int Time(char** command) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    // The command's own output would mix with the figures; it is not what is measured.
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    ::execvp(command[0], command);
    std::perror(command[0]);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return 1;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("%.6f %ld\n", wall.count(), usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int Copy(const std::string& path, int count, bool sync) {
  std::vector<char> buffer(1 << 16);
  for (int i = 0; i < count; ++i) {
    kx::DosFile in = kx::DosFile::OpenRead(path);
    kx::DosFile out = kx::DosFile::Create(path + ".copy");
    for (size_t n; (n = in.Read(buffer.data(), buffer.size())) > 0;) out.Write(buffer.data(), n);
    if (sync) out.Sync();
    out.Close();
    in.Close();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "universe" && (argc == 5 || (argc == 6 && std::string(argv[5]) == "after-run"))) {
    return MakeUniverse(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argc == 6);
  }
  if (mode == "time" && argc > 2) return Time(argv + 2);
  if (mode == "copy" && (argc == 4 || argc == 5)) {
    return Copy(argv[2], std::atoi(argv[3]), argc == 5 && std::string(argv[4]) == "sync");
  }
  std::fprintf(stderr,
               "usage: kxbench universe DIR SECTORS REWARPS [after-run] | time COMMAND... |"
               " copy FILE COUNT [sync]\n");
  return 2;
}
