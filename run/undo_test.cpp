#include "run/undo.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace kx::test {
namespace {

std::vector<std::string> Roles(const std::vector<GameFile>& files) {
  std::vector<std::string> roles;
  for (const GameFile& file : files) roles.push_back(file.role);
  return roles;
}

// What a run replaces, and so what its night keeps, follows the switches: the settings file
// always, the sector file only when a feature rewrites it, and PermaWarps' own sector file of
// the current directory when that is another file than the BBS directory's.
TEST(NightFilesTest, FollowTheSwitchesAndTheDirectoryTheRunStartsIn) {
  ScratchDir scratch;
  MakeDirectory("BBS");
  WriteFile("BBS/SECTORS.DAT", "bbs");
  struct Case {
    const char* name;
    uint8_t worm, black, perma;
    const char* bbs_path;
    std::vector<std::string> roles;
  };
  const Case cases[] = {
      {"all off", 0, 0, 0, "BBS/", {"settings"}},
      {"worm hole", 1, 0, 0, "BBS/", {"sector", "settings"}},
      {"black hole", 0, 1, 0, "BBS/", {"sector", "settings", "black-hole"}},
      {"PermaWarps in the BBS directory", 0, 0, 1, "", {"sector", "settings"}},
      {"PermaWarps elsewhere", 0, 0, 1, "BBS/", {"sector-here", "settings"}},
      {"all on elsewhere", 1, 1, 1, "BBS/", {"sector", "sector-here", "settings", "black-hole"}},
  };
  for (const Case& c : cases) {
    ControlRecord control;
    control.BbsPath = c.bbs_path;
    control.SectorFileName = "SECTORS.DAT";
    control.SettingsFileName = "GAME.CFG";
    control.BlackHoleFileName = "KXBLK.SEC";
    control.WormHoleOn = c.worm;
    control.BlackHoleOn = c.black;
    control.PermaWarpsOn = c.perma;
    EXPECT_EQ(Roles(NightFiles(RealFileSystem(), control)), c.roles) << c.name;
  }
}

TEST(NightFilesTest, NightTimeIsReadable) {
  EXPECT_EQ(NightTime("20261224-004512"), "2026-12-24 00:45:12");
  EXPECT_EQ(NightTime("20261224-004512-3"), "2026-12-24 00:45:12 (3)");
}

}  // namespace
}  // namespace kx::test
