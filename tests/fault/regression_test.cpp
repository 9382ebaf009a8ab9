// Faults that the crash, fault and bad-input tests found, each kept as a small test of its own.
#include <gtest/gtest.h>

#include "files/dos_error.h"
#include "run/black_hole.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

// An existing black-hole data file that could not be opened was taken for the first run: the
// old black hole stayed for good and the file naming it was replaced.
TEST(RegressionTest, BlackHoleDataFileThatCannotBeOpenedStopsTheRun) {
  ScratchDir scratch;
  MakeDirectory("KXBLK.SEC");  // there, but not a file that opens for reading and writing
  // Not taken for the first run:
  ExpectDosError(
      kAccessDenied, [] { ReadBlackHoleEntry(RealFileSystem(), "KXBLK.SEC"); },
      "Runtime error 5: open KXBLK.SEC (is a directory)");
  EXPECT_EQ(ReadBlackHoleEntry(RealFileSystem(), "MISSING.SEC").sector,
            -5);  // a missing file is the first run
}

}  // namespace
}  // namespace kx::test
