/*
 * Checks the control record's encoder and decoder against each other and against fixed byte
 * positions. The offset test is needed beside the round trip, because a round trip would still
 * pass if both directions shared the same wrong offset. Two tests then alter length bytes in an
 * image to see what decoding makes of them. The last one compares an encoded record with the
 * control file kept in the source tree.
 */
#include "common/control_record.h"

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "tests/test_support.h"

namespace kx {
namespace {

ControlRecord EveryFieldSet() {
  ControlRecord r;
  r.SectorFileName = "HVSTWSEC.D8A";
  r.PlanetFileName = "HVSTWPLN.DAT";
  r.SettingsFileName = "ZIZAR.CFG";
  r.BbsPath = "C:\\BBSV6\\";
  r.DataPath = "C:\\BBSV6\\HVSTWDAT\\";
  r.UserLogName = "HVSTWUSR.LOG";
  r.WandererPlanetOn = 1;
  // Flags of 2 and 255 among the 1s prove that a flag byte is kept as stored; a codec that reduced
  // flags to 0 or 1 would fail the round trip.
  r.BlackHoleOn = 2;
  r.BlackHoleFileName = "KXBLK.SEC";
  r.WormHoleOn = 255;
  r.WormHoleSector = 93;
  // A negative number proves that the sign survives: -7 is 0xFFF9, stored as F9 FF.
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
  // Thirty different bytes, 0xA0 to 0xBD, so that a shifted or shortened copy of the field shows
  // up.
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
    EXPECT_EQ(GetShortString(image.data() + t.offset, 20), t.text) << "offset " << t.offset;
  }
  EXPECT_EQ(image[300], 1);
  EXPECT_EQ(image[301], 2);
  EXPECT_EQ(image[322], 255);
  // The fields are packed without padding, so this number starts at an odd offset.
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

TEST(ControlRecordTest, LengthByteBeyondTheFieldIsCutToItsRoom) {
  ControlImage image{};
  image[60] = 200;  // SettingsFileName holds at most 19 characters
  // The field takes bytes 60 to 79, one length byte and 19 characters, and all of them are filled.
  // A decoder that trusted the 200 would run on into byte 80 and return a longer text.
  for (size_t i = 61; i < 80; ++i) image[i] = 'A';
  image[80] = 3;  // the next field
  EXPECT_EQ(DecodeControlRecord(image).SettingsFileName, std::string(19, 'A'));
}

TEST(ControlRecordTest, BytesAfterAShortStringHaveNoEffect) {
  ControlImage image = EncodeControlRecord(EveryFieldSet());
  const ControlRecord before = DecodeControlRecord(image);
  // Only the length drops, from 12 to 3; bytes 4 to 12 still hold "TWSEC.D8A".
  image[0] = 3;  // "HVS", leftovers of the longer name stay behind it
  EXPECT_EQ(DecodeControlRecord(image).SectorFileName, "HVS");
  EXPECT_EQ(DecodeControlRecord(image).PlanetFileName, before.PlanetFileName);
}

TEST(ControlRecordTest, ExampleControlFileIsTheDefaultsWithLinuxPaths) {
  ControlRecord expected = DefaultControlRecord();
  expected.BbsPath = "./";
  expected.DataPath = "./HVSTWDAT/";
  expected.PlanetsLow = 2;  // inside its legal range, unlike the default 0
  const ControlImage image = EncodeControlRecord(expected);
  // All 430 bytes are compared, so changing a default or the filling behind the texts also means
  // renewing the file in dist.
  EXPECT_EQ(test::ReadBytes(test::SourceDir() + "/dist/KXGAME.CFG"),
            std::vector<uint8_t>(image.begin(), image.end()));
}

}  // namespace
}  // namespace kx
