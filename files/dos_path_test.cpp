#include "files/dos_path.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace kx {
namespace {

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeDirectory("BBSV6/HvsTwDat");
    test::WriteFile("BBSV6/HVSTWSEC.D8A", "x");
    test::WriteFile("BBSV6/HvsTwDat/zizar.log", "x");
    test::WriteFile("kx.ibm", "x");
  }
  test::ScratchDir scratch_;
};

TEST_F(DosPathTest, MatchesEveryPartWithoutRegardToCase) {
  struct Case {
    const char* dos_name;
    const char* host_path;
  };
  const Case cases[] = {
      {"KX.IBM", "kx.ibm"},
      {"bbsv6\\hvstwsec.d8a", "BBSV6/HVSTWSEC.D8A"},
      {"BBSV6/HVSTWDAT/ZIZAR.LOG", "BBSV6/HvsTwDat/zizar.log"},
      {".\\BBSV6\\HVSTWDAT\\ZIZAR.LOG", "./BBSV6/HvsTwDat/zizar.log"},
      {"BBSV6\\\\HVSTWSEC.D8A", "BBSV6/HVSTWSEC.D8A"},
      {"bbsv6\\", "BBSV6/"},
      // Missing parts keep the name as given, and so does everything after them.
      {"BBSV6\\NEW.DAT", "BBSV6/NEW.DAT"},
      {"nodir\\bbsv6\\x", "nodir/bbsv6/x"},
      // A path without its trailing separator runs into the name and is not found.
      {"BBSV6HVSTWSEC.D8A", "BBSV6HVSTWSEC.D8A"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResolveDosName(RealFileSystem(), c.dos_name), c.host_path) << c.dos_name;
}

TEST_F(DosPathTest, ExactMatchWinsOverOtherCase) {
  test::WriteFile("KX.IBM", "y");
  EXPECT_EQ(ResolveDosName(RealFileSystem(), "KX.IBM"), "KX.IBM");
  EXPECT_EQ(ResolveDosName(RealFileSystem(), "kx.ibm"), "kx.ibm");
  EXPECT_EQ(ResolveDosName(RealFileSystem(), "Kx.Ibm"), "KX.IBM");  // the first in name order
}

TEST_F(DosPathTest, AbsoluteNamesStayAbsolute) {
  const std::string dos = scratch_.path() + "\\bbsv6\\hvstwsec.d8a";
  EXPECT_EQ(ResolveDosName(RealFileSystem(), dos), scratch_.path() + "/BBSV6/HVSTWSEC.D8A");
}

}  // namespace
}  // namespace kx
