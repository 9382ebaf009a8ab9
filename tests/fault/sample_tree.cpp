#include "tests/fault/sample_tree.h"

#include "common/bytes.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

// A fixed stream of bytes, so that every tree is the same.
class Bytes {
 public:
  uint8_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<uint8_t>(state_ >> 16);
  }
  int Below(int n) { return ((Next() << 8) | Next()) % n; }

 private:
  uint32_t state_ = 7;
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

ControlRecord SampleControl() {
  ControlRecord c = TestControl();
  c.SectorFileName = kSectorFile;
  c.SettingsFileName = kSettingsFile;
  c.BlackHoleFileName = kBlackHoleFile;
  c.ControlFileName = kControlFile;
  c.DataPath = "HVSTWDAT\\";
  c.UserLogName = "HVSTWUSR.LOG";
  c.SysopLogName = "ZIZAR.LOG";
  c.SectorCount = kSampleSectors;
  c.WandererPlanetOn = c.BlackHoleOn = c.WormHoleOn = c.PermaWarpsOn = 1;
  c.ColonistOn = c.TurnsOn = c.PortRegenOn = c.PlanetsOn = c.PhotonOn = c.NavHazOn = 1;
  return c;
}

std::vector<uint8_t> SampleSectorFile(int sectors) {
  Bytes bytes;
  std::vector<uint8_t> file(static_cast<size_t>(sectors) * 91);
  for (uint8_t& b : file) b = bytes.Next();
  for (int s = 1; s <= sectors; ++s) {
    uint8_t* record = file.data() + (s - 1) * 91;
    Put16(record + 43, 0);
    const int warps = 2 + bytes.Below(4);  // 2 to 5 warps, slot 6 of the warp map empty
    for (int slot = 1; slot <= 6; ++slot) {
      const int16_t value = slot <= warps ? static_cast<int16_t>(1 + bytes.Below(sectors)) : 0;
      Put16(record + 45 + 2 * (slot - 1), value);
    }
  }
  // Warps outside the universe, for the repair.
  if (sectors >= 900) {
    Put16(file.data() + 2 * 91 + 47, static_cast<int16_t>(sectors + 1));
    Put16(file.data() + 899 * 91 + 45, -3);
  }
  return file;
}

void WriteSampleTree(const std::string& bbs, const ControlRecord& control, int sectors) {
  MakeDirectory(bbs + "/HVSTWDAT");
  const ControlImage image = EncodeControlRecord(control);
  WriteBytes(bbs + "/" + kControlFile, std::vector<uint8_t>(image.begin(), image.end()));
  WriteBytes(bbs + "/" + kSectorFile, SampleSectorFile(sectors));
  std::vector<uint8_t> settings(2 * 153);
  Bytes bytes;
  for (uint8_t& b : settings) b = bytes.Next();
  WriteBytes(bbs + "/" + kSettingsFile, settings);
  std::vector<uint8_t> black_hole(14);
  Put16(black_hole.data(), 50);
  for (int slot = 1; slot <= 6; ++slot) {
    Put16(black_hole.data() + 2 * slot, static_cast<int16_t>(slot <= 3 ? 100 + slot : 0));
  }
  WriteBytes(bbs + "/" + kBlackHoleFile, black_hole);
  WriteFile(bbs + "/" + kSysopLog, Lines({"Sysop log of the test game"}));
  WriteFile(bbs + "/" + kUserLog, Lines({"Players' news", "Day 1: nothing happened"}));
  WriteFile(bbs + "/KX.IBM", Lines({"  Korvex test screen", "", "  maintenance of the universe"}));
  std::vector<std::string> bulletin;
  for (int line = 1; line <= 18; ++line) {
    bulletin.push_back("line " + std::to_string(line) + " " + std::string(130, '.'));
  }
  WriteFile(bbs + "/KXKORVEX.IBM", Lines(bulletin));
}

std::vector<std::string> GameFiles() {
  return {kControlFile, kSectorFile, kSettingsFile, kBlackHoleFile};
}

}  // namespace kx::test
