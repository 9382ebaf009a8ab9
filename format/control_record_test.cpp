/*
 * Checks the byte layout of the control file from outside the codec: records are encoded and their
 * bytes looked up at offsets written here as plain numbers, and images are decoded and compared
 * with the record expected. The literal offsets matter because encoder and decoder walk the same
 * kControlFields table, so a round trip alone would still pass if two fields of equal width traded
 * places there. Overlong lengths and leftover bytes are set by hand in an image, since the encoder
 * does not produce them.
 */
#include "format/control_record.h"

#include <gtest/gtest.h>

#include "format/bytes.h"
#include "tests/test_support.h"

namespace kx {
namespace {

// The flags 2 and 255 show that a flag byte is stored as it is, not reduced to 0 or 1, and the
// negative RewarpCount shows that the sign survives.
ControlRecord EveryFieldSet() {
  ControlRecord r;
  r.SectorFileName = "HVSTWSEC.D8A";
  r.PlanetFileName = "HVSTWPLN.DAT";
  r.SettingsFileName = "ZIZAR.CFG";
  r.BbsPath = "C:\\BBSV6\\";
  r.DataPath = "C:\\BBSV6\\HVSTWDAT\\";
  r.UserLogName = "HVSTWUSR.LOG";
  r.WandererPlanetOn = 1;
  r.BlackHoleOn = 2;
  r.BlackHoleFileName = "KXBLK.SEC";
  r.WormHoleOn = 255;
  r.WormHoleSector = 93;
  r.RewarpCount = -7;
  r.PermaWarpsOn = 1;
  r.TurnsLow = 1000;
  r.TurnsHigh = 1300;
  r.ColonistLow = 1200;
  r.ColonistHigh = 5000;
  r.ColonistOn = 1;
  r.TurnsOn = 1;
  r.PortRegenOn = 1;
  r.PlanetsOn = 1;
  r.PhotonOn = 1;
  r.NavHazOn = 1;
  r.PortRegenLow = 4;
  r.PortRegenHigh = 23;
  r.PlanetsLow = 2;
  r.PlanetsHigh = 5;
  r.PhotonLow = 0;
  r.PhotonHigh = 60;
  r.NavHazLow = 5;
  r.NavHazHigh = 25;
  r.SectorCount = 5000;
  // Thirty different bytes, 0xA0 to 0xBD, so that a shifted or shortened copy shows.
  for (size_t i = 0; i < r.Reserved.size(); ++i) r.Reserved[i] = static_cast<uint8_t>(0xA0 + i);
  r.ControlFileName = "KXGAME.CFG";
  r.SysopLogName = "ZIZAR.LOG";
  return r;
}

TEST(ControlRecordTest, RoundTripKeepsEveryField) {
  const ControlRecord record = EveryFieldSet();
  const ControlImage image = EncodeControlRecord(record);
  EXPECT_EQ(DecodeControlRecord(image), record);
}

TEST(ControlRecordTest, FieldsStandAtTheirOffsets) {
  const ControlImage image = EncodeControlRecord(EveryFieldSet());
  struct Text {
    size_t offset;
    const char* text;
  };
  for (const Text& t :
       {Text{0, "HVSTWSEC.D8A"}, Text{30, "HVSTWPLN.DAT"}, Text{60, "ZIZAR.CFG"},
        Text{80, "C:\\BBSV6\\"}, Text{180, "C:\\BBSV6\\HVSTWDAT\\"}, Text{280, "HVSTWUSR.LOG"},
        Text{302, "KXBLK.SEC"}, Text{390, "KXGAME.CFG"}, Text{410, "ZIZAR.LOG"}}) {
    // One size of 20 serves all nine fields, the wider ones too, because each text here fits in 19
    // characters; the longest, DataPath, has 18. A longer sample would be cut and the comparison
    // would fail.
    EXPECT_EQ(GetShortString(image.data() + t.offset, 20), t.text) << "offset " << t.offset;
  }
  EXPECT_EQ(image[300], 1);
  EXPECT_EQ(image[301], 2);
  EXPECT_EQ(image[322], 255);
  EXPECT_EQ(Get16(image.data() + 323), 93);
  EXPECT_EQ(image[325], 0xF9);  // -7, little-endian
  EXPECT_EQ(image[326], 0xFF);
  EXPECT_EQ(image[327], 1);
  EXPECT_EQ(Get16(image.data() + 328), 1000);
  EXPECT_EQ(Get16(image.data() + 334), 5000);
  EXPECT_EQ(Get16(image.data() + 342), 4);
  EXPECT_EQ(Get16(image.data() + 356), 25);
  EXPECT_EQ(Get16(image.data() + 358), 5000);
  EXPECT_EQ(image[360], 0xA0);
  EXPECT_EQ(image[389], 0xA0 + 29);
}

// Every field holds a value of its own and is looked for at its offset as the file format has
// it, so that a field put at another's offset, or two offsets swapped, fails.
TEST(ControlRecordTest, EveryFieldStandsAtItsOwnOffset) {
  ControlRecord r;
  r.SectorFileName = "SECTORS";
  r.PlanetFileName = "PLANETS";
  r.SettingsFileName = "SETTINGS";
  r.BbsPath = "BBS\\";
  r.DataPath = "DATA\\";
  r.UserLogName = "USER.LOG";
  r.BlackHoleFileName = "HOLE.SEC";
  r.ControlFileName = "THIS.CFG";
  r.SysopLogName = "SYSOP.LOG";
  uint8_t flag = 1;
  // The position in this list decides the value: PermaWarpsOn is fourth, gets 4 and is expected at
  // the fourth offset of `flags`, 327. A new flag must go into both lists at the same place.
  for (uint8_t* f :
       {&r.WandererPlanetOn, &r.BlackHoleOn, &r.WormHoleOn, &r.PermaWarpsOn, &r.ColonistOn,
        &r.TurnsOn, &r.PortRegenOn, &r.PlanetsOn, &r.PhotonOn, &r.NavHazOn}) {
    *f = flag++;
  }
  // Numbers run from 101 to 115, apart from the flags' 1 to 10, and pair with `numbers` by
  // position in the same way: PortRegenLow is seventh, gets 107 and is read back at 342.
  int16_t number = 101;
  for (int16_t* n :
       {&r.WormHoleSector, &r.RewarpCount, &r.TurnsLow, &r.TurnsHigh, &r.ColonistLow,
        &r.ColonistHigh, &r.PortRegenLow, &r.PortRegenHigh, &r.PlanetsLow, &r.PlanetsHigh,
        &r.PhotonLow, &r.PhotonHigh, &r.NavHazLow, &r.NavHazHigh, &r.SectorCount}) {
    *n = number++;
  }
  for (size_t i = 0; i < r.Reserved.size(); ++i) r.Reserved[i] = static_cast<uint8_t>(0xC0 + i);
  const ControlImage image = EncodeControlRecord(r);

  struct Text {
    size_t offset, size;
    const char* text;
  };
  for (const Text& t :
       {Text{0, 30, "SECTORS"}, Text{30, 30, "PLANETS"}, Text{60, 20, "SETTINGS"},
        Text{80, 100, "BBS\\"}, Text{180, 100, "DATA\\"}, Text{280, 20, "USER.LOG"},
        Text{302, 20, "HOLE.SEC"}, Text{390, 20, "THIS.CFG"}, Text{410, 20, "SYSOP.LOG"}}) {
    EXPECT_EQ(GetShortString(image.data() + t.offset, t.size), t.text) << "offset " << t.offset;
  }
  // The flags in the order they were numbered above.
  const size_t flags[] = {300, 301, 322, 327, 336, 337, 338, 339, 340, 341};
  for (size_t i = 0; i < std::size(flags); ++i) {
    EXPECT_EQ(image[flags[i]], i + 1) << "offset " << flags[i];
  }
  const size_t numbers[] = {323, 325, 328, 330, 332, 334, 342, 344,
                            346, 348, 350, 352, 354, 356, 358};
  for (size_t i = 0; i < std::size(numbers); ++i) {
    EXPECT_EQ(Get16(image.data() + numbers[i]), static_cast<int>(101 + i))
        << "offset " << numbers[i];
  }
  for (size_t i = 0; i < 30; ++i) EXPECT_EQ(image[360 + i], 0xC0 + i);
  EXPECT_EQ(DecodeControlRecord(image), r);
}

// The room is 20 - 1 = 19, so min(200, 19) takes bytes 61 to 79, all 'A'. Reading one byte more
// would append the 3 at offset 80 and fail the comparison.
TEST(ControlRecordTest, LengthByteBeyondTheFieldIsCutToItsRoom) {
  ControlImage image{};
  image[60] = 200;  // SettingsFileName holds at most 19 characters
  for (size_t i = 61; i < 80; ++i) image[i] = 'A';
  image[80] = 3;  // the next field
  EXPECT_EQ(DecodeControlRecord(image).SettingsFileName, std::string(19, 'A'));
}

// Only the length byte ends a text. With 12 lowered to 3, the characters "TWSEC.D8A" remain in the
// image but are not read, and the field at offset 30 is unaffected.
TEST(ControlRecordTest, BytesAfterAShortStringHaveNoEffect) {
  ControlImage image = EncodeControlRecord(EveryFieldSet());
  const ControlRecord before = DecodeControlRecord(image);
  image[0] = 3;  // "HVS", leftovers of the longer name stay behind it
  EXPECT_EQ(DecodeControlRecord(image).SectorFileName, "HVS");
  EXPECT_EQ(DecodeControlRecord(image).PlanetFileName, before.PlanetFileName);
}

// Ties the example file to the code byte for byte, its length and the zeros past each text
// included. A change to a default or to the layout therefore needs a new dist/KXGAME.CFG as well.
TEST(ControlRecordTest, ExampleControlFileIsTheDefaultsWithLinuxPaths) {
  ControlRecord expected = DefaultControlRecord();
  expected.BbsPath = "./";
  expected.DataPath = "./HVSTWDAT/";
  expected.PlanetsLow = 2;  // inside its legal range, unlike the default 0
  const ControlImage image = EncodeControlRecord(expected);
  EXPECT_EQ(test::ReadBytes(test::SourceDir() + "/dist/KXGAME.CFG"),
            std::vector<uint8_t>(image.begin(), image.end()));
}

}  // namespace
}  // namespace kx
