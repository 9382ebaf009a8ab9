/*
 * Generates the files of a BBS tree in memory and writes them through a FileSystem. WriteTree
 * makes the folders, then builds and writes one file after another; the sector file comes from
 * filling records, drawing warp lists and storing the lists in the records. Those steps draw from
 * one Random, so an added, dropped or moved draw shifts what follows it. The settings and the
 * changes of a run use generators of their own. Sector numbers count from 1, records in memory
 * from 0.
 */
#include "tools/universe.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <random>
#include <span>
#include <stdexcept>

#include "files/dos_error.h"
#include "files/dos_file.h"
#include "files/file_system.h"
#include "files/game_paths.h"
#include "files/staged_file.h"
#include "format/bytes.h"
#include "format/sector_record.h"

namespace kx::universe {
namespace {

// Steps a 64-bit counter by a fixed odd constant and scrambles each value. It uses fixed-width
// integer arithmetic only, so a seed gives the same draws with every standard library.
class SplitMixRandom final : public Random {
 public:
  explicit SplitMixRandom(uint64_t seed) : state_(seed) {}
  uint8_t Byte() override { return static_cast<uint8_t>(Next() >> 24); }
  int Below(int n) override { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t Next() {
    uint64_t z = (state_ += 0x9E37'79B9'7F4A'7C15);
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EB;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }

  uint64_t state_;
};

// The C++ standard fixes the engine's output but leaves to the library how
// uniform_int_distribution uses it, so Below and Sector can differ between standard libraries for
// the same seed.
class MersenneRandom final : public Random {
 public:
  explicit MersenneRandom(uint64_t seed) : engine_(static_cast<std::mt19937::result_type>(seed)) {}
  uint8_t Byte() override { return static_cast<uint8_t>(engine_()); }
  int Below(int n) override { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
  int Sector(int sectors) override {
    return std::uniform_int_distribution<int>(1, sectors)(engine_);
  }

 private:
  std::mt19937 engine_;
};

class LinearRandom final : public Random {
 public:
  explicit LinearRandom(uint64_t seed) : state_(static_cast<uint32_t>(seed)) {}
  uint8_t Byte() override {
    // Unsigned arithmetic wraps at 32 bits, and the byte is taken from bits 16 to 23. From state 1
    // the new state is 0x41C67EA6, which gives the byte 0xC6.
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<uint8_t>(state_ >> 16);
  }
  // Two bytes, the high one drawn first.
  int Below(int n) override {
    // Separate statements fix the order of the draws, which one expression would not. Bytes 1 and
    // 44 make 300, and with n = 7 the result is 6.
    const int high = Byte();
    const int low = Byte();
    return ((high << 8) | low) % n;
  }

 private:
  uint32_t state_;
};

// The warps of sectors 1 to n (index 0 unused), each list packed.
using Warps = std::vector<std::vector<int>>;

constexpr int kTreeDegree = 4;  // room left by the spanning tree for the links added later

bool Linked(const Warps& w, int from, int to) {
  for (const int warp : w[from]) {
    if (warp == to) return true;
  }
  return false;
}

bool HasRoom(const Warps& w, int sector, int limit = kWarpSlots) {
  return static_cast<int>(w[sector].size()) < limit;
}

// Whether a two-way link between a and b may be added.
bool CanLink(const Warps& w, int a, int b) {
  return a != b && !Linked(w, a, b) && !Linked(w, b, a) && HasRoom(w, a) && HasRoom(w, b);
}

// Checks nothing itself; the caller makes sure that both lists have room and that the link is new.
void LinkTwoWay(Warps& w, int a, int b) {
  w[a].push_back(b);
  w[b].push_back(a);
}

// Links every sector to one that is linked already, so that all sectors hang together by
// two-way warps.
void BuildSpanningTree(Warps& w, int n, Random& random) {
  std::vector<int> order;
  for (int s = 2; s <= n; ++s) order.push_back(s);
  for (size_t i = order.size() - 1; i > 0; --i) {
    std::swap(order[i], order[static_cast<size_t>(random.Below(static_cast<int>(i) + 1))]);
  }
  std::vector<int> linked = {1};
  for (const int sector : order) {
    int parent;
    // A full parent is drawn again. The loop can end because the sector linked last has one warp,
    // or none in the case of sector 1 at the start, and so is below the limit.
    do {
      parent = linked[static_cast<size_t>(random.Below(static_cast<int>(linked.size())))];
    } while (!HasRoom(w, parent, kTreeDegree));
    LinkTwoWay(w, sector, parent);
    linked.push_back(sector);
  }
}

// Gives every sector at least two warps, then adds `extra` further two-way links at random.
void AddTwoWayLinks(Warps& w, int n, int extra, Random& random) {
  for (int s = 1; s <= n; ++s) {
    while (w[s].size() < 2) {
      const int other = random.Sector(n);
      if (CanLink(w, s, other)) LinkTwoWay(w, s, other);
    }
  }
  // Only a link that was made counts, so `extra` has to fit into the free slots for the loop to
  // end.
  for (int added = 0; added < extra;) {
    const int a = random.Sector(n);
    const int b = random.Sector(n);
    if (CanLink(w, a, b)) {
      LinkTwoWay(w, a, b);
      ++added;
    }
  }
}

// CanLink also refuses a pair that is linked the other way, so two of these warps cannot join into
// a two-way link.
void AddOneWayWarps(Warps& w, int n, int count, Random& random) {
  for (int added = 0; added < count;) {
    const int from = random.Sector(n);
    const int to = random.Sector(n);
    if (CanLink(w, from, to)) {
      w[from].push_back(to);
      ++added;
    }
  }
}

// The sectors that can be reached from sector 1, following warps forwards or, with
// `backwards`, against their direction.
std::vector<bool> Reachable(const Warps& w, bool backwards) {
  Warps edges(w.size());
  for (size_t s = 1; s < w.size(); ++s) {
    for (const int warp : w[s]) {
      if (backwards) {
        // A warp from 3 to 7 is stored as 7 to 3, so the search from sector 1 finds the sectors
        // that have a way to it.
        edges[warp].push_back(static_cast<int>(s));
      } else {
        edges[s].push_back(warp);
      }
    }
  }
  std::vector<bool> seen(w.size(), false);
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

// Guards the generator: a connected universe that breaks its promises is a bug here.
void CheckConnected(const Warps& w) {
  // A sector that is reached from sector 1 and can reach it has a way to the others through sector
  // 1, so two searches are enough.
  const auto forwards = Reachable(w, false);
  const auto backwards = Reachable(w, true);
  for (size_t s = 1; s < w.size(); ++s) {
    if (w[s].size() < 2 || w[s].size() > kWarpSlots || !forwards[s] || !backwards[s]) {
      throw std::logic_error("generated universe is malformed at sector " + std::to_string(s));
    }
  }
}

// The tree comes first and joins the sectors with at most four warps each; the later steps only
// add warps and cannot break that. At least three sectors are needed, since with two neither could
// get a second warp.
Warps ConnectedWarps(const SectorFileOptions& options, Random& random) {
  const int n = options.sectors;
  Warps w(static_cast<size_t>(n) + 1);
  BuildSpanningTree(w, n, random);
  AddTwoWayLinks(w, n, options.extra_links, random);
  AddOneWayWarps(w, n, options.one_way_warps, random);
  CheckConnected(w);
  return w;
}

// `chord_draws` counts draws, not chords: a pair that is equal, already linked or out of room is
// dropped without a new try.
Warps RingAndRandomChords(const SectorFileOptions& options, Random& random) {
  const int n = options.sectors;
  Warps w(static_cast<size_t>(n) + 1);
  auto link = [&](int a, int b) {
    // Links in this pattern are all two-way, so looking from a to b is enough.
    if (a != b && HasRoom(w, a) && HasRoom(w, b) && !Linked(w, a, b)) LinkTwoWay(w, a, b);
  };
  for (int s = 1; s <= n; ++s) link(s, s % n + 1);
  for (int i = 0; i < options.chord_draws; ++i) {
    const int b = random.Sector(n);
    const int a = random.Sector(n);
    link(a, b);
  }
  return w;
}

Warps RingAndOpposites(const SectorFileOptions& options) {
  const int n = options.sectors;
  Warps w(static_cast<size_t>(n) + 1);
  // The second warp leads to the sector before: with n = 1000, sector 1 gives 999 % 1000 + 1 =
  // 1000 and sector 2 gives 1.
  for (int s = 1; s <= n; ++s) w[s] = {s % n + 1, (s + n - 2) % n + 1};
  // With n = 1000 this links 5 to 505 and so on up to 500 to 1000. The two halves do not overlap,
  // so a sector gets one such link at most and ends with no more than three warps.
  for (int s = 5; s <= n / 2; s += 5) LinkTwoWay(w, s, s + n / 2);
  return w;
}

// Nothing is checked here: a list may hold its own sector or the same sector twice, and warps need
// not lead back.
Warps RandomLists(const SectorFileOptions& options, Random& random) {
  const int n = options.sectors;
  Warps w(static_cast<size_t>(n) + 1);
  for (int s = 1; s <= n; ++s) {
    const int count = 2 + random.Below(4);
    for (int i = 0; i < count; ++i) w[s].push_back(random.Sector(n));
    // The slots past the list are drawn from no stream; their words are set to 0.
  }
  return w;
}

Warps MakeWarps(const SectorFileOptions& options, Random& random) {
  switch (options.warps) {
    case WarpPattern::kConnected:
      return ConnectedWarps(options, random);
    case WarpPattern::kRingAndRandomChords:
      return RingAndRandomChords(options, random);
    case WarpPattern::kRingAndOpposites:
      return RingAndOpposites(options);
    case WarpPattern::kRandomLists:
      return RandomLists(options, random);
  }
  throw std::logic_error("unknown warp pattern");
}

// Where the port filler puts what it draws; the warp slots lie between the sector number and
// the beacon.
constexpr size_t kPortName = 1;  // a short string of 20 bytes
constexpr size_t kPortNameSize = 20;
constexpr size_t kPortStock = 21;  // stock and productivity of 3 goods, six words
constexpr size_t kFighters = 33;
constexpr size_t kMines = 35;
constexpr size_t kOwner = 37;
constexpr size_t kNavHaz = 39;
constexpr size_t kMarker = 40;
constexpr size_t kSectorNumber = 41;
constexpr size_t kBeacon = kMapSlots.OffsetOf(kWarpSlots) + 2;  // a short string of 30 bytes
constexpr size_t kBeaconSize = 30;
static_assert(kSectorNumber + 2 == kHoleSlots.first_offset);

void FillPorts(SectorRecord& record, int sector, Random& random) {
  // Sectors 3, 6, 9 and so on have no port: their class and goods are 0 and take no draws, so the
  // number of draws depends on the sector.
  const bool has_port = sector % 3 != 0;
  record[0] = has_port ? static_cast<uint8_t>(1 + random.Below(8)) : 0;  // port class
  if (has_port) PutShortString(&record[kPortName], kPortNameSize, "Port " + std::to_string(sector));
  for (size_t offset = kPortStock; offset < kFighters; offset += 2) {
    Put16(&record[offset], static_cast<int16_t>(has_port ? random.Below(3000) : 0));
  }
  Put16(&record[kFighters], static_cast<int16_t>(random.Below(500)));
  Put16(&record[kMines], static_cast<int16_t>(random.Below(50)));
  Put16(&record[kOwner], static_cast<int16_t>(random.Below(200)));
  record[kNavHaz] = static_cast<uint8_t>(random.Below(100));
  record[kMarker] = 0xA5;
  record[kSectorNumber] = static_cast<uint8_t>(sector & 0xFF);
  record[kSectorNumber + 1] = static_cast<uint8_t>(sector >> 8);
  PutShortString(&record[kBeacon], kBeaconSize, "Beacon of sector " + std::to_string(sector));
  for (size_t offset = kBeacon + kBeaconSize; offset < kSectorRecordSize; ++offset) {
    record[offset] = random.Byte();
  }
}

std::vector<SectorRecord> FilledRecords(const SectorFileOptions& options, Random& random) {
  std::vector<SectorRecord> records(static_cast<size_t>(options.sectors));
  size_t at = 0;
  for (SectorRecord& record : records) {
    for (uint8_t& byte : record) {
      if (options.filler == Filler::kNoise) byte = random.Byte();
      // `at` runs on across records, so the pattern does not restart with each one: byte 0 is 5,
      // byte 1 is 18 and byte 20 is 265, stored as 9.
      if (options.filler == Filler::kPattern) byte = static_cast<uint8_t>(at * 13 + 5);
      ++at;
    }
  }
  return records;
}

// Writes every warp slot, with 0 past the end of the list, so no filler is left in them.
void PutWarps(SectorRecord& record, const std::vector<int>& warps, bool zero_word_before) {
  if (zero_word_before) SetHoleSlot(record, 1, 0);
  for (int slot = 1; slot <= kWarpSlots; ++slot) {
    const int value = slot <= static_cast<int>(warps.size()) ? warps[slot - 1] : 0;
    SetMapSlot(record, slot, static_cast<int16_t>(value));
  }
}

std::vector<uint8_t> Concatenated(const std::vector<SectorRecord>& records) {
  std::vector<uint8_t> bytes;
  bytes.reserve(records.size() * kSectorRecordSize);
  for (const SectorRecord& record : records)
    bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

SectorRecord RecordAt(const std::vector<uint8_t>& file, int sector) {
  SectorRecord record;
  std::copy_n(file.begin() + static_cast<ptrdiff_t>((sector - 1) * kSectorRecordSize),
              record.size(), record.begin());
  return record;
}

void PutRecordAt(std::vector<uint8_t>& file, int sector, const SectorRecord& record) {
  std::copy(record.begin(), record.end(),
            file.begin() + static_cast<ptrdiff_t>((sector - 1) * kSectorRecordSize));
}

// The sector file after a run: the first warp of a few drawn sectors redrawn.
std::vector<uint8_t> ChangedByRun(std::vector<uint8_t> file, int sectors, const AfterRun& run) {
  // `changes` is an upper limit for the sectors that differ: a sector can be drawn twice, and its
  // new warp can equal the old one.
  const auto random = MakeRandom(run.stream, run.seed);
  for (int changed = 0; changed < run.changes; ++changed) {
    const int sector = random->Sector(sectors);
    SectorRecord record = RecordAt(file, sector);
    SetMapSlot(record, 1, static_cast<int16_t>(random->Sector(sectors)));
    PutRecordAt(file, sector, record);
  }
  return file;
}

bool IsDirectory(FileSystem& files, const std::string& path) {
  struct stat st;
  return files.Stat(path, st) == 0 && S_ISDIR(st.st_mode);
}

// Makes `path` and the folders it lies in, as `mkdir -p` does.
void MakeDirectories(FileSystem& files, const std::string& path) {
  // The search starts at 1 to pass over the leading slash of an absolute path: "/a/b" makes "/a"
  // here and "/a/b" below.
  for (size_t end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1)) {
    MakeDirectory(files, path.substr(0, end));
  }
  MakeDirectory(files, path);
}

void WriteWhole(FileSystem& files, const std::string& path, std::span<const uint8_t> bytes,
                TreeWrite how) {
  if (how == TreeWrite::kStaged) {
    StagedFile file(files, path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
  } else {
    DosFile file = DosFile::Create(files, path);
    file.Write(bytes.data(), bytes.size());
    file.Close();
  }
}

std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::unique_ptr<Random> MakeRandom(Stream stream, uint64_t seed) {
  switch (stream) {
    case Stream::kSplitMix:
      return std::make_unique<SplitMixRandom>(seed);
    case Stream::kMersenne:
      return std::make_unique<MersenneRandom>(seed);
    case Stream::kLinear:
      return std::make_unique<LinearRandom>(seed);
  }
  throw std::logic_error("unknown stream");
}

// The filler is drawn first, then all the warp lists, then the port data sector by sector. Warps
// are stored last in each record, over the filler.
std::vector<uint8_t> MakeSectorFile(const SectorFileOptions& options) {
  const auto random = MakeRandom(options.stream, options.seed);
  std::vector<SectorRecord> records = FilledRecords(options, *random);
  const Warps warps = MakeWarps(options, *random);
  for (int s = 1; s <= options.sectors; ++s) {
    SectorRecord& record = records[static_cast<size_t>(s - 1)];
    if (options.filler == Filler::kPorts) FillPorts(record, s, *random);
    PutWarps(record, warps[s], options.zero_word_before_warps);
  }
  // Puts one warp just above the range of sectors, 1001 in sector 3 of 1000, and one below it in
  // sector 900. With fewer than 900 sectors the option changes nothing.
  if (options.warps_outside && options.sectors >= 900) {
    SetMapSlot(records[2], 2, static_cast<int16_t>(options.sectors + 1));
    SetMapSlot(records[899], 1, -3);
  }
  return Concatenated(records);
}

std::vector<uint8_t> MakeSettingsFile(const SettingsFileOptions& options) {
  std::vector<uint8_t> bytes(options.size);
  if (options.filler != SettingsFiller::kZero) {
    const auto random = MakeRandom(options.stream, options.seed);
    for (uint8_t& byte : bytes) {
      // Below(255) gives 0 to 254, so adding 1 keeps zero out.
      byte = options.filler == SettingsFiller::kNoise
                 ? random->Byte()
                 : static_cast<uint8_t>(1 + random->Below(255));
    }
  }
  // `size` must be at least kSettingsRecordSize, because the span covers that many bytes. The
  // settings go in over the filler, and the bytes past the record keep it.
  const std::span<uint8_t, kSettingsRecordSize> record(bytes.data(), kSettingsRecordSize);
  for (const auto& [setting, value] : options.values) SetGameSetting(record, *setting, value);
  return bytes;
}

void MakeDirectory(FileSystem& files, const std::string& path) {
  // A directory that is there already is accepted, so a tree can be written again; a file of that
  // name is an error.
  if (files.MakeDirectoryAt(AT_FDCWD, path, 0755) != 0 &&
      !(errno == EEXIST && IsDirectory(files, path))) {
    ThrowFileError(errno, FileOp::kCreate, path);
  }
}

void WriteTree(FileSystem& files, const std::string& bbs, const TreeOptions& options,
               TreeWrite how) {
  const TreeFiles& names = options.files;
  const auto path = [&](const std::string& name) { return bbs + "/" + name; };
  MakeDirectories(files, bbs);
  MakeDirectory(files, path(names.data_directory));
  if (options.control) {
    WriteWhole(files, path(names.control), EncodeControlRecord(*options.control), how);
  }
  const std::vector<uint8_t> sectors = MakeSectorFile(options.sectors);
  if (options.after_run) {
    // The temporary file holds the sectors as generated and the sector file the changed copy, so
    // comparing the two shows what the run changed.
    WriteWhole(files, path(kTemporarySectorFileName), sectors, how);
    WriteWhole(files, path(names.sectors),
               ChangedByRun(sectors, options.sectors.sectors, *options.after_run), how);
  } else {
    WriteWhole(files, path(names.sectors), sectors, how);
  }
  WriteWhole(files, path(names.settings), MakeSettingsFile(options.settings), how);
  if (options.black_hole) {
    WriteWhole(files, path(names.black_hole), EncodeBlackHoleEntry(*options.black_hole), how);
  }
  WriteWhole(files, path(names.sysop_log), BytesOf(options.sysop_log), how);
  WriteWhole(files, path(names.user_log), BytesOf(options.user_log), how);
  WriteWhole(files, path(names.start_screen), BytesOf(options.start_screen), how);
  WriteWhole(files, path(names.bulletin_template), BytesOf(options.bulletin_template), how);
}

}  // namespace kx::universe
