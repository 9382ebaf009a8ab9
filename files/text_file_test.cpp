/*
 * Checks TextReader and TextLog on real files with relative names in a scratch directory. Tables
 * pair a file's content with the lines read from it, or with the whole file after one appended
 * line. Other tests keep two logs open on one file, or cut the power through a faulty file system
 * to tell flushed lines from unflushed ones.
 */
#include "files/text_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "files/dos_error.h"
#include "files/file_system.h"
#include "tests/faulty_file_system.h"
#include "tests/test_support.h"

namespace kx {
namespace {

// Overwrites text.txt under a relative name, so the caller makes a ScratchDir first.
std::vector<std::string> ReadLines(const std::string& content) {
  test::WriteFile("text.txt", content);
  TextReader reader(RealFileSystem(), "text.txt");
  std::vector<std::string> lines;
  for (std::string line; reader.ReadLine(line);) lines.push_back(line);
  return lines;
}

TEST(TextReaderTest, ReadsLinesAsDosTextFiles) {
  test::ScratchDir scratch;
  using Lines = std::vector<std::string>;
  struct Case {
    std::string content;
    Lines lines;
  };
  // The literal after "on" is split because a hex escape takes in every hex digit that follows,
  // the e included. The content with a zero byte is given its length, 5, since a plain C string
  // would end at the zero.
  const Case cases[] = {
      {"", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\rthree", {"one", "two", "three"}},
      {"\r\n\r\n", {"", ""}},
      {"one\r\n\x1atwo\r\n", {"one"}},
      {"on\x1a"
       "e\r\ntwo",
       {"on"}},
      {"\x1a", {}},
      {std::string(300, 'a') + "\r\nb", {std::string(255, 'a'), "b"}},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLines(c.content), c.lines) << c.content;
}

TEST(TextReaderTest, MissingFileIsARunTimeError) {
  test::ScratchDir scratch;
  test::ExpectDosError(
      2, [] { TextReader reader(RealFileSystem(), "missing.txt"); },
      "Runtime error 2: open missing.txt (no such file or directory)");
}

TEST(TextLogTest, AppendsAfterTheTextAndCutsAControlZNearTheEnd) {
  test::ScratchDir scratch;
  struct Case {
    std::string before;
    std::string after;
  };
  const std::string long_text(200, 'x');
  // With 200 bytes after the Ctrl-Z the size is 401 and the search starts at 273, past the mark at
  // 200, so nothing is cut. With 100 the size is 301, the search starts at 173 and the log is cut
  // to 200 bytes.
  const Case cases[] = {
      {"", "new\r\n"},
      {"old\r\n", "old\r\nnew\r\n"},
      {"old\r\n\x1a", "old\r\nnew\r\n"},
      {"old\r\n\x1a\x1a junk", "old\r\nnew\r\n"},
      {long_text + "\x1a" + long_text, long_text + "\x1a" + long_text + "new\r\n"},
      {long_text + "\x1a" + std::string(100, 'y'), long_text + "new\r\n"},
  };
  for (const Case& c : cases) {
    test::WriteFile("log.txt", c.before);
    TextLog log = TextLog::OpenAppend(RealFileSystem(), "log.txt");
    log.WriteLine("new");
    log.Close();
    EXPECT_EQ(test::ReadFile("log.txt"), c.after);
  }
}

// Lines were once written at the offset the log had when it was opened, over whatever another
// program had appended since.
TEST(TextLogTest, LinesLandAfterWhatOthersAppendAndTwoLogsOnOneFileInterleave) {
  test::ScratchDir scratch;
  test::WriteFile("log.txt", "old\r\n\x1a");
  TextLog sysop = TextLog::OpenAppend(RealFileSystem(), "log.txt");
  // Both logs are open before either writes, so an offset remembered from opening would make their
  // lines overwrite each other.
  TextLog user = TextLog::OpenAppend(RealFileSystem(), "log.txt");
  sysop.WriteLine("start");
  {
    DosFile game = DosFile::OpenAppend(RealFileSystem(), "log.txt");
    game.Write("game\r\n", 6);
  }
  user.WriteLine("bulletin");
  sysop.WriteLine("done");
  sysop.Close();
  user.Close();
  EXPECT_EQ(test::ReadFile("log.txt"), "old\r\nstart\r\ngame\r\nbulletin\r\ndone\r\n");
}

// A log that was closed keeps its lines through a power cut; one still open may lose them.
TEST(TextLogTest, ClosingALogPutsItsLinesOnTheDisk) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    test::ScratchDir scratch;
    test::WriteFile("log.txt", "old\r\n");
    test::FaultPlan plan;
    plan.power_loss = true;
    test::FaultyFileSystem files(scratch.path(), plan);
    {
      TextLog log = TextLog::OpenAppend(files, "log.txt");
      log.WriteLine("done");
      if (closed) log.Close();
      // The power goes while the log is still in scope, so in the open case nothing has flushed
      // the line yet.
      files.PowerCut();
    }
    EXPECT_EQ(test::ReadFile("log.txt"), closed ? "old\r\ndone\r\n" : "old\r\n");
  }
}

TEST(TextLogTest, MissingLogCannotBeOpened) {
  test::ScratchDir scratch;
  EXPECT_THROW(TextLog::OpenAppend(RealFileSystem(), "missing.log"), DosError);
}

}  // namespace
}  // namespace kx
