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
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/dos_file.h"
#include "files/file_copy.h"
#include "files/file_system.h"
#include "format/control_record.h"
#include "tools/universe.h"

namespace {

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

  // A ring through all sectors plus random chords, every warp two-way, the other bytes of the
  // records noise; the game settings all zero.
  kx::universe::TreeOptions tree;
  tree.files.control = c.ControlFileName;
  tree.files.sectors = c.SectorFileName;
  tree.files.settings = c.SettingsFileName;
  tree.files.black_hole = c.BlackHoleFileName;
  tree.files.data_directory = "DATA";
  tree.files.sysop_log = "DATA/" + c.SysopLogName;
  tree.files.user_log = "DATA/" + c.UserLogName;
  tree.sectors.sectors = sectors;
  tree.sectors.warps = kx::universe::WarpPattern::kRingAndRandomChords;
  tree.sectors.chord_draws = sectors * 4 / 5;
  tree.sectors.filler = kx::universe::Filler::kNoise;
  tree.sectors.stream = kx::universe::Stream::kMersenne;
  tree.sectors.seed = 4711;
  tree.control = c;
  tree.start_screen = "Korvex benchmark\r\n";
  tree.bulletin_template = "Tonight's universe maintenance\r\n";
  if (after_run) {
    // The temporary sector file, from which a few sectors of the sector file differ, and a
    // black hole.
    tree.after_run.emplace();
    tree.black_hole = kx::BlackHoleEntry{11, {10, 12, 0, 0, 0, 0}};
  }
  kx::universe::WriteTree(kx::RealFileSystem(), dir, tree);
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
  kx::FileSystem& files = kx::RealFileSystem();
  for (int i = 0; i < count; ++i) {
    kx::DosFile in = kx::DosFile::OpenRead(files, path);
    kx::DosFile out = kx::DosFile::Create(files, path + ".copy");
    kx::CopyContent(in, out);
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
