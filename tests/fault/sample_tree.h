// A small game tree for the crash, fault and bad-input tests: a 1000-sector universe with a few
// warps outside it, a game settings file, a black-hole data file, two logs, the start screen,
// the bulletin template and a control file with every feature on. The run is started in the
// tree's BBS directory, and the control file names the other files relative to it.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/control_record.h"

namespace kx::test {

// Files of the tree, relative to its BBS directory.
constexpr char kControlFile[] = "KXGAME.CFG";
constexpr char kSectorFile[] = "HVSTWSEC.D8A";
constexpr char kSettingsFile[] = "ZIZAR.CFG";
constexpr char kBlackHoleFile[] = "KXBLK.SEC";
constexpr char kSysopLog[] = "HVSTWDAT/ZIZAR.LOG";
constexpr char kUserLog[] = "HVSTWDAT/HVSTWUSR.LOG";
constexpr int kSampleSectors = 1000;

// The control record of the tree: every feature on, limits in order.
ControlRecord SampleControl();

// The sector file of the tree: warps inside the universe except a few bad ones.
std::vector<uint8_t> SampleSectorFile(int sectors = kSampleSectors);

// Writes the tree into `bbs_directory` (created when missing), with `control` as its control
// file and a sector file of `sectors` records.
void WriteSampleTree(const std::string& bbs_directory, const ControlRecord& control,
                     int sectors = kSampleSectors);

// The user "nobody", for runs as another user than the test's; nothing when there is none.
std::optional<passwd> Nobody();

// Gives `root` and every file and folder under it, links themselves and not what they lead to,
// to user `uid` and group `gid`. Needs root.
void GiveTreeTo(const std::string& root, uid_t uid, gid_t gid);

// The files whose content must always be whole: the control file, the sector file, the game
// settings file and the black-hole data file.
std::vector<std::string> GameFiles();

}  // namespace kx::test
