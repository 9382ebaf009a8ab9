// The one generator of game trees: the sample tool's demonstration tree, the benchmarks' large
// universes and the test trees all come from here, each with the options it needs. A tree is
// drawn from a fixed seed, so the same options give the same bytes on every run; the warp
// slots, record sizes and settings offsets come from the format headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/file_system.h"
#include "format/black_hole_file.h"
#include "format/control_record.h"
#include "format/settings_record.h"

namespace kx::universe {

// The stream of pseudo-random numbers a file is drawn from.
enum class Stream : uint8_t {
  // splitmix64: the sample tree's, fixed whatever the standard library.
  kSplitMix,
  // The standard mersenne twister and the standard library's uniform distribution: the
  // benchmarks', whose figures depend on no particular bytes.
  kMersenne,
  // A 32-bit linear congruential generator, each byte from bits 16 to 23: the test trees'.
  kLinear,
};

// The draws a generator makes. The same stream and seed give the same draws.
class Random {
 public:
  virtual ~Random() = default;
  virtual uint8_t Byte() = 0;
  // A number from 0 to n - 1. REQUIRES: n > 0.
  virtual int Below(int n) = 0;
  // A sector from 1 to `sectors`. REQUIRES: sectors > 0.
  virtual int Sector(int sectors) { return 1 + Below(sectors); }
};

std::unique_ptr<Random> MakeRandom(Stream stream, uint64_t seed);

// How the warps of the universe are laid out; lists are packed and hold at most six warps.
enum class WarpPattern : uint8_t {
  // A spanning tree of two-way warps, then two-way links until every sector has two warps and
  // `extra_links` more, then `one_way_warps` one-way warps: every sector reaches sector 1 and is
  // reached from it, and has two to six warps.
  kConnected,
  // A two-way ring through all sectors, then `chord_draws` drawn pairs linked two-way where
  // both have room and are not linked yet.
  kRingAndRandomChords,
  // A two-way ring, each sector listing its successor then its predecessor, and every fifth
  // sector of the first half linked two-way to the sector half the universe on. No draws.
  kRingAndOpposites,
  // Two to five one-way warps a sector, each to any sector, itself and repeats included.
  kRandomLists,
};

// What the bytes of a record outside its warp slots hold.
enum class Filler : uint8_t {
  // A port with class, name and stock on two sectors out of three, fighters, mines, owner,
  // nav-haz, a marker and the sector number, a beacon text and drawn bytes at the end, so that a
  // test can see them carried through. Drawn sector by sector after the warps.
  kPorts,
  // Every byte of the file drawn, in file order, before the warps.
  kNoise,
  // Byte i of the file is 13 i + 5 (modulo 256). No draws.
  kPattern,
};

constexpr uint64_t kSampleSeed = 0x4B58'5341'4D50'4C45;  // "KXSAMPLE"

struct SectorFileOptions {
  int sectors = 1000;
  WarpPattern warps = WarpPattern::kConnected;
  Filler filler = Filler::kPorts;
  Stream stream = Stream::kSplitMix;
  uint64_t seed = kSampleSeed;
  int extra_links = 250;   // kConnected
  int one_way_warps = 10;  // kConnected
  int chord_draws = 0;     // kRingAndRandomChords
  // The word before the warp map's slots (the hole features' first slot) set to 0.
  bool zero_word_before_warps = true;
  // Warps outside the universe for the run to repair: sector 3's second warp is sectors + 1 and
  // sector 900's first is -3. Only in a universe of 900 sectors or more.
  bool warps_outside = false;
};

// The sector file: `sectors` records in sector order. Throws std::logic_error when a kConnected
// universe breaks its promises (a fault of the generator).
std::vector<uint8_t> MakeSectorFile(const SectorFileOptions& options);

// What the game settings file holds before the settings are set.
enum class SettingsFiller : uint8_t {
  kZero,
  kNoise,         // drawn bytes
  kNonZeroNoise,  // drawn bytes from 1 to 255
};

struct SettingsFileOptions {
  size_t size = kSettingsRecordSize;  // bytes past the record are data the game keeps
  SettingsFiller filler = SettingsFiller::kZero;
  Stream stream = Stream::kSplitMix;
  uint64_t seed = 0;
  // Set in the record after the filler. REQUIRES: each value fits its setting.
  std::vector<std::pair<const GameSetting*, int>> values;
};

// REQUIRES: options.size >= kSettingsRecordSize.
std::vector<uint8_t> MakeSettingsFile(const SettingsFileOptions& options);

// What a maintenance run leaves behind for a health report: the temporary sector file holds
// the universe as generated, and in the sector file the first warp of `changes` drawn sectors is
// redrawn.
struct AfterRun {
  int changes = 20;
  Stream stream = Stream::kMersenne;
  uint64_t seed = 1;
};

// The names of the tree's files, relative to its BBS directory, with "/" between folders.
struct TreeFiles {
  std::string control = "KXGAME.CFG";
  std::string sectors = "HVSTWSEC.D8A";
  std::string settings = "ZIZAR.CFG";
  std::string black_hole = "KXBLK.SEC";
  std::string data_directory = "HVSTWDAT";
  std::string sysop_log = "HVSTWDAT/ZIZAR.LOG";
  std::string user_log = "HVSTWDAT/HVSTWUSR.LOG";
  std::string start_screen = "KX.IBM";
  std::string bulletin_template = "KXKORVEX.IBM";
};

struct TreeOptions {
  TreeFiles files;
  SectorFileOptions sectors;
  SettingsFileOptions settings;
  std::optional<ControlRecord> control;      // no control file without one
  std::optional<BlackHoleEntry> black_hole;  // no black-hole data file without one
  std::optional<AfterRun> after_run;
  std::string sysop_log;
  std::string user_log;
  std::string start_screen;
  std::string bulletin_template;
};

// How the files are written.
enum class TreeWrite : uint8_t {
  kStaged,  // each through a flushed staging file renamed into place
  kPlain,   // each created or emptied and written, a link at its name refused
};

// Makes the directory `path` unless it is one already; its parent must be there. Throws
// DosError when it cannot be made.
void MakeDirectory(FileSystem& files, const std::string& path);

// Makes `bbs_directory` (with its parents) and the data directory in it, and writes the files
// of the tree. Throws DosError when a directory or a file cannot be made.
void WriteTree(FileSystem& files, const std::string& bbs_directory, const TreeOptions& options,
               TreeWrite how = TreeWrite::kPlain);

}  // namespace kx::universe
