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

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "files/dos_file.h"
#include "format/control_record.h"
#include "format/settings_record.h"
#include "tools/universe.h"

namespace {

constexpr int kSectors = 1000;
constexpr size_t kSettingsTrailerSize = 47;

struct Options {
  std::string dir;
  std::string samples = KX_SAMPLES_DIR;
  bool force = false;
};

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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// The sample's universe: connected, with port-like filler; its game settings with plausible
// values and the data past the record that the game keeps.
kx::universe::TreeOptions SampleTree(std::string start_screen, std::string bulletin) {
  kx::universe::TreeOptions tree;
  tree.sectors.sectors = kSectors;
  tree.settings.size = kx::kSettingsRecordSize + kSettingsTrailerSize;
  tree.settings.filler = kx::universe::SettingsFiller::kNonZeroNoise;
  tree.settings.seed = kx::universe::kSampleSeed + 1;
  tree.settings.values = {
      {&kx::kTurnsSetting, 1100}, {&kx::kColonistSetting, 3000}, {&kx::kPlanetsSetting, 5},
      {&kx::kPhotonSetting, 30},  {&kx::kNavHazSetting, 10},     {&kx::kPortRegenSetting, 10},
  };
  tree.control = MakeControlRecord();
  tree.start_screen = std::move(start_screen);
  tree.bulletin_template = std::move(bulletin);
  return tree;
}

void MakeTree(kx::FileSystem& files, const Options& options) {
  const std::string bbs = options.dir + "/BBSV6";
  if (const kx::FileStatus status = kx::InspectFile(files, bbs);
      status.found() && S_ISDIR(status.mode) && !options.force) {
    throw std::runtime_error(bbs + " exists; give --force to replace the sample files in it");
  }
  // The sample files first, so that a wrong --samples leaves nothing half made.
  std::string start_screen = ReadFile(options.samples + "/KX.IBM");
  std::string bulletin = ReadFile(options.samples + "/KXKORVEX.IBM");
  kx::universe::MakeDirectory(files, options.dir);
  kx::universe::WriteTree(files, bbs, SampleTree(std::move(start_screen), std::move(bulletin)),
                          kx::universe::TreeWrite::kStaged);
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
    MakeTree(kx::RealFileSystem(), options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kxsample: %s\n", error.what());
    return 1;
  }
  std::printf("Sample BBS tree made in %s/BBSV6\n", options.dir.c_str());
  return 0;
}
