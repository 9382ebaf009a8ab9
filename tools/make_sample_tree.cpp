// kxsample: creates a sample BBS tree for trying and testing the maintenance run. The tree is
// built from a fixed seed by a generator of our own, so it is byte for byte the same on every
// machine and with every standard library.
//
//   kxsample [--force] [--samples DIR] DIR
//
// makes DIR/BBSV6 (the directory the run tool is started in) with a 1,000-sector universe, a
// game settings file, empty logs, the control file and copies of the start screen and the
// bulletin template.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/control_record.h"
#include "common/dos_error.h"
#include "common/sector_record.h"
#include "common/settings_record.h"
#include "common/staged_file.h"

namespace {

constexpr int kSectors = 1000;
constexpr int kMaxWarps = 6;
constexpr int kTreeDegree = 4;  // room left by the spanning tree for the links added later
constexpr int kExtraLinks = 250;
constexpr int kOneWayWarps = 10;
constexpr uint64_t kSeed = 0x4B58'5341'4D50'4C45;  // "KXSAMPLE"

constexpr size_t kSettingsTrailerSize = 47;

struct Options {
  std::string dir;
  std::string samples = KX_SAMPLES_DIR;
  bool force = false;
};

// A small generator of our own (splitmix64): the standard distributions differ between library
// versions, and the sample must not.
class SampleRandom {
 public:
  explicit SampleRandom(uint64_t seed) : state_(seed) {}

  uint32_t Next() {
    uint64_t z = (state_ += 0x9E37'79B9'7F4A'7C15);
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EB;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }

  // A number from 0 to n - 1. REQUIRES: n > 0.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

  // A sector from 1 to kSectors.
  int Sector() { return Below(kSectors) + 1; }

  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 24); }

 private:
  uint64_t state_;
};

// The warps of sectors 1 to kSectors (index 0 unused), each list packed.
using Universe = std::vector<std::vector<int>>;

bool Linked(const Universe& u, int from, int to) {
  for (const int warp : u[from]) {
    if (warp == to) return true;
  }
  return false;
}

bool HasRoom(const Universe& u, int sector, int limit = kMaxWarps) {
  return static_cast<int>(u[sector].size()) < limit;
}

// Whether a two-way link between a and b may be added.
bool CanLink(const Universe& u, int a, int b) {
  return a != b && !Linked(u, a, b) && !Linked(u, b, a) && HasRoom(u, a) && HasRoom(u, b);
}

void LinkTwoWay(Universe& u, int a, int b) {
  u[a].push_back(b);
  u[b].push_back(a);
}

// Links every sector to one that is linked already, so that all sectors hang together by
// two-way warps: every sector can reach sector 1 and be reached from it.
void BuildSpanningTree(Universe& u, SampleRandom& random) {
  std::vector<int> order;
  for (int s = 2; s <= kSectors; ++s) order.push_back(s);
  for (size_t i = order.size() - 1; i > 0; --i) {
    std::swap(order[i], order[static_cast<size_t>(random.Below(static_cast<int>(i) + 1))]);
  }
  std::vector<int> linked = {1};
  for (const int sector : order) {
    int parent;
    do {
      parent = linked[static_cast<size_t>(random.Below(static_cast<int>(linked.size())))];
    } while (!HasRoom(u, parent, kTreeDegree));
    LinkTwoWay(u, sector, parent);
    linked.push_back(sector);
  }
}

// Gives every sector at least two warps, then adds further two-way links at random.
void AddTwoWayLinks(Universe& u, SampleRandom& random) {
  for (int s = 1; s <= kSectors; ++s) {
    while (u[s].size() < 2) {
      const int other = random.Sector();
      if (CanLink(u, s, other)) LinkTwoWay(u, s, other);
    }
  }
  for (int added = 0; added < kExtraLinks;) {
    const int a = random.Sector();
    const int b = random.Sector();
    if (CanLink(u, a, b)) {
      LinkTwoWay(u, a, b);
      ++added;
    }
  }
}

void AddOneWayWarps(Universe& u, SampleRandom& random) {
  for (int added = 0; added < kOneWayWarps;) {
    const int from = random.Sector();
    const int to = random.Sector();
    if (CanLink(u, from, to)) {
      u[from].push_back(to);
      ++added;
    }
  }
}

// The sectors that can be reached from sector 1, following warps forwards or, with
// `backwards`, against their direction.
std::vector<bool> Reachable(const Universe& u, bool backwards) {
  Universe edges(u.size());
  for (int s = 1; s <= kSectors; ++s) {
    for (const int warp : u[s]) {
      if (backwards) {
        edges[warp].push_back(s);
      } else {
        edges[s].push_back(warp);
      }
    }
  }
  std::vector<bool> seen(u.size(), false);
  std::deque<int> queue = {1};
  seen[1] = true;
  while (!queue.empty()) {
    const int s = queue.front();
    queue.pop_front();
    for (const int next : edges[s]) {
      if (!seen[next]) {
        seen[next] = true;
        queue.push_back(next);
      }
    }
  }
  return seen;
}

// Guards the generator: a universe that breaks the promises of this tool is a bug here.
void CheckUniverse(const Universe& u) {
  const auto forwards = Reachable(u, false);
  const auto backwards = Reachable(u, true);
  for (int s = 1; s <= kSectors; ++s) {
    if (u[s].size() < 2 || u[s].size() > kMaxWarps || !forwards[s] || !backwards[s]) {
      throw std::logic_error("generated universe is malformed at sector " + std::to_string(s));
    }
  }
}

Universe MakeUniverse(SampleRandom& random) {
  Universe u(kSectors + 1);
  BuildSpanningTree(u, random);
  AddTwoWayLinks(u, random);
  AddOneWayWarps(u, random);
  CheckUniverse(u);
  return u;
}

// One sector record: the warps in the warp map's slots, the word before them 0, and filler
// that looks like port, fighter and beacon data so that a test can see it carried through.
kx::SectorRecord MakeSectorRecord(int sector, const std::vector<int>& warps, SampleRandom& random) {
  kx::SectorRecord record{};
  const bool has_port = sector % 3 != 0;
  record[0] = has_port ? static_cast<uint8_t>(1 + random.Below(8)) : 0;  // port class
  if (has_port) {
    kx::PutShortString(record.data() + 1, 20, "Port " + std::to_string(sector));
  }
  for (size_t offset = 21; offset < 33; offset += 2) {  // stock and productivity of 3 goods
    kx::Put16(record.data() + offset, static_cast<int16_t>(has_port ? random.Below(3000) : 0));
  }
  kx::Put16(record.data() + 33, static_cast<int16_t>(random.Below(500)));  // fighters
  kx::Put16(record.data() + 35, static_cast<int16_t>(random.Below(50)));   // mines
  kx::Put16(record.data() + 37, static_cast<int16_t>(random.Below(200)));  // owner
  record[39] = static_cast<uint8_t>(random.Below(100));                    // nav-haz
  record[40] = 0xA5;
  record[41] = static_cast<uint8_t>(sector & 0xFF);
  record[42] = static_cast<uint8_t>(sector >> 8);
  for (size_t slot = 1; slot <= warps.size(); ++slot) {
    kx::SetMapSlot(record, static_cast<int>(slot), static_cast<int16_t>(warps[slot - 1]));
  }
  kx::PutShortString(record.data() + 57, 30, "Beacon of sector " + std::to_string(sector));
  for (size_t offset = 87; offset < kx::kSectorRecordSize; ++offset) record[offset] = random.Byte();
  return record;
}

std::vector<uint8_t> MakeSectorFile() {
  SampleRandom random(kSeed);
  const Universe universe = MakeUniverse(random);
  std::vector<uint8_t> bytes;
  bytes.reserve(kSectors * kx::kSectorRecordSize);
  for (int s = 1; s <= kSectors; ++s) {
    const auto record = MakeSectorRecord(s, universe[s], random);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// The game settings record with plausible values, then data past it that the game keeps.
std::vector<uint8_t> MakeSettingsFile() {
  SampleRandom random(kSeed + 1);
  std::vector<uint8_t> bytes(kx::kSettingsRecordSize + kSettingsTrailerSize);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(1 + random.Below(255));
  const std::span<uint8_t, kx::kSettingsRecordSize> record(bytes.data(), kx::kSettingsRecordSize);
  const std::pair<const kx::GameSetting&, int> settings[] = {
      {kx::kTurnsSetting, 1100}, {kx::kColonistSetting, 3000}, {kx::kPlanetsSetting, 5},
      {kx::kPhotonSetting, 30},  {kx::kNavHazSetting, 10},     {kx::kPortRegenSetting, 10},
  };
  for (const auto& [setting, value] : settings) kx::SetGameSetting(record, setting, value);
  return bytes;
}

kx::ControlRecord MakeControlRecord() {
  // The editor's defaults, with paths relative to the BBS directory, every switch on and the
  // planets' lower limit inside its legal range.
  kx::ControlRecord r = kx::DefaultControlRecord();
  r.BbsPath = ".\\";
  r.DataPath = ".\\HVSTWDAT\\";
  r.WandererPlanetOn = r.BlackHoleOn = r.WormHoleOn = r.PermaWarpsOn = 1;
  r.TurnsOn = r.ColonistOn = r.PortRegenOn = r.PlanetsOn = r.PhotonOn = r.NavHazOn = 1;
  r.RewarpCount = 12;
  r.SectorCount = kSectors;
  r.PlanetsLow = 2;
  return r;
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  kx::StagedFile file(path);
  file.Write(data, size);
  file.Commit();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, bytes.data(), bytes.size());
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && !(errno == EEXIST && IsDirectory(path))) {
    kx::ThrowFileError(errno, kx::FileOp::kCreate, path);
  }
}

void MakeTree(const Options& options) {
  const std::string bbs = options.dir + "/BBSV6";
  if (IsDirectory(bbs) && !options.force) {
    throw std::runtime_error(bbs + " exists; give --force to replace the sample files in it");
  }
  // The sample files first, so that a wrong --samples leaves nothing half made.
  const auto start_screen = ReadFile(options.samples + "/KX.IBM");
  const auto bulletin = ReadFile(options.samples + "/KXKORVEX.IBM");
  MakeDirectory(options.dir);
  MakeDirectory(bbs);
  MakeDirectory(bbs + "/HVSTWDAT");
  WriteFile(bbs + "/HVSTWSEC.D8A", MakeSectorFile());
  WriteFile(bbs + "/ZIZAR.CFG", MakeSettingsFile());
  WriteFile(bbs + "/HVSTWDAT/ZIZAR.LOG", nullptr, 0);
  WriteFile(bbs + "/HVSTWDAT/HVSTWUSR.LOG", nullptr, 0);
  const auto control = kx::EncodeControlRecord(MakeControlRecord());
  WriteFile(bbs + "/KXGAME.CFG", control.data(), control.size());
  WriteFile(bbs + "/KX.IBM", start_screen);
  WriteFile(bbs + "/KXKORVEX.IBM", bulletin);
}

constexpr char kUsage[] = "usage: kxsample [--force] [--samples DIR] DIR\n";

// Returns false on a command line that is not understood.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--force") {
      options.force = true;
    } else if (arg == "--samples" && i + 1 < argc) {
      options.samples = argv[++i];
    } else if (arg.starts_with("-") || !options.dir.empty()) {
      return false;
    } else {
      options.dir = arg;
    }
  }
  return !options.dir.empty() && !options.samples.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  try {
    MakeTree(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kxsample: %s\n", error.what());
    return 1;
  }
  std::printf("Sample BBS tree made in %s/BBSV6\n", options.dir.c_str());
  return 0;
}
