/*
 * Builds a small, repeatable game tree for tests by filling in option structs and handing them to
 * the universe generator, which does the writing. SectorOptions feeds both SampleSectorFile and
 * WriteSampleTree, so a test can rebuild in memory the sectors it asked for on disk with the same
 * count.
 */
#include "tests/fault/sample_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "format/settings_record.h"
#include "tests/test_support.h"
#include "tools/universe.h"

namespace kx::test {
namespace {

// Ends every line with CR LF, the last one too; an empty list gives an empty text.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The sector file's and the game settings file's stream: a fixed one, so that every tree is the
// same.
constexpr uint64_t kSeed = 7;

universe::SectorFileOptions SectorOptions(int sectors) {
  universe::SectorFileOptions options;
  options.sectors = sectors;
  options.warps = universe::WarpPattern::kRandomLists;  // 2 to 5, slot 6 of the warp map empty
  options.filler = universe::Filler::kNoise;
  options.stream = universe::Stream::kLinear;
  options.seed = kSeed;
  options.warps_outside = true;  // for the repair
  return options;
}

}  // namespace

ControlRecord SampleControl() {
  ControlRecord c = TestControl();
  c.SectorFileName = kSectorFile;
  c.SettingsFileName = kSettingsFile;
  c.BlackHoleFileName = kBlackHoleFile;
  c.ControlFileName = kControlFile;
  // The folder and the log names are separate here, while kUserLog and kSysopLog join them with a
  // forward slash. Change both places together.
  c.DataPath = "HVSTWDAT\\";
  c.UserLogName = "HVSTWUSR.LOG";
  c.SysopLogName = "ZIZAR.LOG";
  // Stays at 1000 whatever count WriteSampleTree is given, since that function stores the control
  // record as it gets it.
  c.SectorCount = kSampleSectors;
  c.WandererPlanetOn = c.BlackHoleOn = c.WormHoleOn = c.PermaWarpsOn = 1;
  c.ColonistOn = c.TurnsOn = c.PortRegenOn = c.PlanetsOn = c.PhotonOn = c.NavHazOn = 1;
  return c;
}

std::vector<uint8_t> SampleSectorFile(int sectors) {
  return universe::MakeSectorFile(SectorOptions(sectors));
}

void WriteSampleTree(const std::string& bbs, const ControlRecord& control, int sectors) {
  universe::TreeOptions tree;
  tree.files.control = kControlFile;
  tree.files.sectors = kSectorFile;
  tree.files.settings = kSettingsFile;
  tree.files.black_hole = kBlackHoleFile;
  tree.files.sysop_log = kSysopLog;
  tree.files.user_log = kUserLog;
  tree.sectors = SectorOptions(sectors);
  tree.settings.size = 2 * kSettingsRecordSize;
  tree.settings.filler = universe::SettingsFiller::kNoise;
  tree.settings.stream = universe::Stream::kLinear;
  tree.settings.seed = kSeed;
  tree.control = control;
  tree.black_hole = BlackHoleEntry{50, {101, 102, 103, 0, 0, 0}};
  tree.sysop_log = Lines({"Sysop log of the test game"});
  tree.user_log = Lines({"Players' news", "Day 1: nothing happened"});
  tree.start_screen = Lines({"  Korvex test screen", "", "  maintenance of the universe"});
  std::vector<std::string> bulletin;
  for (int line = 1; line <= 18; ++line) {
    bulletin.push_back("line " + std::to_string(line) + " " + std::string(130, '.'));
  }
  tree.bulletin_template = Lines(bulletin);
  universe::WriteTree(RealFileSystem(), bbs, tree);
}

std::vector<std::string> GameFiles() {
  return {kControlFile, kSectorFile, kSettingsFile, kBlackHoleFile};
}

std::optional<passwd> Nobody() {
  const passwd* entry = ::getpwnam("nobody");
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

// An ASSERT leaves only this function, so after a failure the caller goes on with a tree that is
// partly handed over.
void GiveTreeTo(const std::string& root, uid_t uid, gid_t gid) {
  ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0) << root;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
  }
}

}  // namespace kx::test
