#include "run/sector_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>

#include "files/dos_error.h"
#include "run/hole_test_fixture.h"

namespace kx::test {
namespace {

bool StagingLeft() { return !StagedFile::LeftoversOf(RealFileSystem(), kSectorPath).empty(); }

// Copies every record, changing byte 0 of each, the way a feature drives the copy loop.
void CopyWithMark(SectorFileReplacement& sectors) {
  while (!sectors.AtEnd()) {
    SectorRecord record = sectors.Read();
    record[0] = 0xEE;
    sectors.Write(record);
  }
}

std::vector<uint8_t> Marked(int records) {
  std::vector<uint8_t> bytes = KnownSectorFile(records);
  for (int k = 0; k < records; ++k) bytes[k * kSectorRecordSize] = 0xEE;
  return bytes;
}

// Runs `body` in a child process whose files may grow to `limit` bytes; a write beyond that
// fails with EFBIG. The child exits with the DosError's number, or 0.
template <typename Body>
void RunWithFileSizeLimit(rlim_t limit, Body body) {
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        try {
          body([limit] {
            const rlimit r{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &r);
          });
        } catch (const DosError& e) {
          std::_Exit(e.code());
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(kDiskWriteError), "");
}

class SectorFileTest : public ::testing::Test {
 protected:
  SectorFileTest() {
    MakeDirectory("GAME");
    WriteBytes(kSectorPath, KnownSectorFile(4));
    WriteFile(kTempPath, "left by an earlier run");
  }
  ScratchDir dir;
};

TEST_F(SectorFileTest, ReplacesTheFileAndKeepsThePreviousOneAsTemporary) {
  SectorFileReplacement sectors(RealFileSystem(), SectorFilePath(RealFileSystem(), HoleControl()),
                                TemporarySectorFilePath(RealFileSystem(), HoleControl()));
  CopyWithMark(sectors);
  sectors.Close();
  EXPECT_EQ(ReadBytes(kSectorPath), Marked(4));
  EXPECT_EQ(ReadBytes(kTempPath), KnownSectorFile(4));
  EXPECT_FALSE(StagingLeft());
}

TEST_F(SectorFileTest, NamesAreJoinedAsTextAndMatchedWithoutCase) {
  ControlRecord c = HoleControl();
  c.BbsPath = "game\\";
  c.SectorFileName = "twsect.dat";
  EXPECT_EQ(SectorFilePath(RealFileSystem(), c), kSectorPath);
  RemoveFile(RealFileSystem(), kTempPath);
  WriteFile("GAME/secttemp.d8a", "");
  EXPECT_EQ(TemporarySectorFilePath(RealFileSystem(), c), "GAME/secttemp.d8a");
  c.BbsPath = "GAME";  // no separator is put in
  EXPECT_EQ(SectorFilePath(RealFileSystem(), c), "GAMEtwsect.dat");
}

// A trailing part of a record stops the copy; the sector file must not be left short.
TEST_F(SectorFileTest, PartialRecordStopsWithTheSectorFileUnchanged) {
  std::vector<uint8_t> partial = KnownSectorFile(4);
  partial.resize(partial.size() - 50);
  WriteBytes(kSectorPath, partial);
  {
    SectorFileReplacement sectors(RealFileSystem(), kSectorPath, kTempPath);
    int whole = 0;
    ExpectDosError(kDiskReadError, [&] {
      while (!sectors.AtEnd()) {
        sectors.Write(sectors.Read());
        ++whole;
      }
    });
    EXPECT_EQ(whole, 3);
  }
  EXPECT_EQ(ReadBytes(kSectorPath), partial);
  EXPECT_EQ(ReadBytes(kTempPath), partial);
  EXPECT_FALSE(StagingLeft());
}

TEST_F(SectorFileTest, MissingSectorFileStopsAndKeepsTheEarlierTemporaryFile) {
  RemoveFile(RealFileSystem(), kSectorPath);
  ExpectDosError(kFileNotFound,
                 [] { SectorFileReplacement sectors(RealFileSystem(), kSectorPath, kTempPath); });
  EXPECT_EQ(ReadFile(kTempPath), "left by an earlier run");
}

// A disk that fills while the new records are written.
TEST_F(SectorFileTest, WriteFailingPartWayLeavesTheSectorFileWhole) {
  RunWithFileSizeLimit(2 * kSectorRecordSize + 10, [](auto limit_file_size) {
    SectorFileReplacement sectors(RealFileSystem(), kSectorPath, kTempPath);
    limit_file_size();
    CopyWithMark(sectors);
    sectors.Close();
  });
  EXPECT_EQ(ReadBytes(kSectorPath), KnownSectorFile(4));
  EXPECT_EQ(ReadBytes(kTempPath), KnownSectorFile(4));
  EXPECT_FALSE(StagingLeft());
}

// A disk that fills while the temporary sector file is made.
TEST_F(SectorFileTest, WriteFailingInTheTemporaryCopyLeavesBothFiles) {
  RunWithFileSizeLimit(2 * kSectorRecordSize + 10, [](auto limit_file_size) {
    limit_file_size();
    SectorFileReplacement sectors(RealFileSystem(), kSectorPath, kTempPath);
  });
  EXPECT_EQ(ReadBytes(kSectorPath), KnownSectorFile(4));
  EXPECT_EQ(ReadFile(kTempPath), "left by an earlier run");
  EXPECT_TRUE(StagedFile::LeftoversOf(RealFileSystem(), kTempPath).empty());
}

// A run killed in the middle of the copy; the next run must still work.
TEST_F(SectorFileTest, KilledRunLeavesTheSectorFileWholeAndTheNextRunWorks) {
  EXPECT_EXIT(
      {
        SectorFileReplacement sectors(RealFileSystem(), kSectorPath, kTempPath);
        sectors.Write(sectors.Read());
        std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(ReadBytes(kSectorPath), KnownSectorFile(4));
  // The staging file had no name yet: the kill leaves nothing behind.
  EXPECT_FALSE(StagingLeft());

  SectorFileReplacement sectors(RealFileSystem(), kSectorPath, kTempPath);
  CopyWithMark(sectors);
  sectors.Close();
  EXPECT_EQ(ReadBytes(kSectorPath), Marked(4));
  EXPECT_FALSE(StagingLeft());
}

// The sector file named as the temporary file itself: it must not be removed or emptied.
TEST_F(SectorFileTest, SectorFileNamedLikeTheTemporaryFileIsNotLost) {
  WriteBytes(kTempPath, KnownSectorFile(4));
  SectorFileReplacement sectors(RealFileSystem(), kTempPath, kTempPath);
  CopyWithMark(sectors);
  sectors.Close();
  EXPECT_EQ(ReadBytes(kTempPath), Marked(4));
}

}  // namespace
}  // namespace kx::test
