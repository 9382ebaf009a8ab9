/*
 * Runs the option parser against a small made-up table, then checks the usage lines and the
 * answers given before a program's real work. The table has two switches and one option with a
 * value that can refuse it, which is enough to reach the parser's error texts. Answers are written
 * to temporary streams and read back, so that standard output and standard error can be compared
 * separately.
 */
#include "console/option_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace kx {
namespace {

struct ToolOptions {
  bool help = false;
  bool quiet = false;
  // Stays -1 when the option is not given; the digits-only check in the table lets no negative
  // number in.
  int backups = -1;
};

using Row = OptionRow<ToolOptions>;

const std::array kTable{
    Row{"--help", "-h", "", "show this help", &ToolOptions::help},
    Row{"--quiet", "-q", "", "say less", &ToolOptions::quiet},
    Row{"--backups", "-b", "N", "keep N backups\nof each file", nullptr,
        [](ToolOptions& o, std::string_view value) {
          // Refuses anything but digits before std::stoi, which would throw on a text without a
          // number and would accept "5x" as 5. A refusal leaves `backups` as it was.
          if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos)
            return option_parser_detail::Join({"'", value, "' is no number of backups"});
          o.backups = std::stoi(std::string(value));
          return std::string();
        }},
};

TEST(CommandLineTest, SplitsOptionsFromParameters) {
  using Args = std::vector<std::string>;
  struct Case {
    Args arguments;
    bool help, quiet;
    int backups;
    Args parameters;
    std::string error;
  };
  // "-qb5" is not in the table as a whole, so it is read letter by letter: q turns on quiet, b
  // takes the rest, "5", and ends the group. "-b=2" goes the same way and hands over "=2", as '='
  // splits long options only. "--backups" takes the next argument whatever it is, even "--".
  const Case cases[] = {
      {{}, false, false, -1, {}, ""},
      {{"KXGAME.CFG"}, false, false, -1, {"KXGAME.CFG"}, ""},
      {{"--quiet", "A.CFG"}, false, true, -1, {"A.CFG"}, ""},
      {{"A.CFG", "-q"}, false, true, -1, {"A.CFG"}, ""},
      {{"-h"}, true, false, -1, {}, ""},
      {{"A", "B"}, false, false, -1, {"A", "B"}, ""},
      {{"-", "--", "-q", "--help"}, false, false, -1, {"-", "-q", "--help"}, ""},
      {{"--backups=3", "A"}, false, false, 3, {"A"}, ""},
      {{"--backups", "4", "A"}, false, false, 4, {"A"}, ""},
      {{"-b", "5"}, false, false, 5, {}, ""},
      {{"--backups", "--", "A"}, false, false, -1, {}, "'--' is no number of backups"},
      {{"--backups"}, false, false, -1, {}, "option '--backups' needs a value (N)"},
      {{"--quiet=yes"}, false, false, -1, {}, "option '--quiet' takes no value"},
      {{"--qiet", "A"}, false, false, -1, {}, "unknown option '--qiet'"},
      // Short options combine; one that takes a value takes the rest of the group, or the next
      // argument after the group.
      {{"-qh"}, true, true, -1, {}, ""},
      {{"-qb5", "A"}, false, true, 5, {"A"}, ""},
      {{"-qb", "6", "A"}, false, true, 6, {"A"}, ""},
      {{"-b7"}, false, false, 7, {}, ""},
      {{"-qb"}, false, false, -1, {}, "option '-b' needs a value (N)"},
      {{"-qx", "A"}, false, false, -1, {}, "unknown option '-x' in '-qx'"},
      {{"-q\x1b"}, false, false, -1, {}, "unknown option '-\\x1B' in '-q\\x1B'"},
      {{"-b=2"}, false, false, -1, {}, "'=2' is no number of backups"},
      {{"--\x1b[2J"}, false, false, -1, {}, "unknown option '--\\x1B[2J'"},
      {{"--help=x"}, false, false, -1, {}, "option '--help' takes no value"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, because the parser changes only what the arguments name.
    ToolOptions options;
    Args parameters;
    const std::string error =
        ParseCommandLine(c.arguments, std::span<const Row>(kTable), options, parameters);
    const std::string where = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(error, c.error) << where;
    // Options before the faulty one have already been applied: "-qb" turns quiet on and then fails
    // for want of a value. The other expected fields therefore mean nothing in a case with an
    // error.
    if (!c.error.empty()) continue;
    EXPECT_EQ(options.help, c.help) << where;
    EXPECT_EQ(options.quiet, c.quiet) << where;
    EXPECT_EQ(options.backups, c.backups) << where;
    EXPECT_EQ(parameters, c.parameters) << where;
  }
}

TEST(CommandLineTest, OptionHelpLinesUpTheTexts) {
  // The line break in the help of --backups continues at column 24, under the first help line.
  EXPECT_EQ(OptionHelp(std::span<const Row>(kTable)),
            "  -h, --help            show this help\n"
            "  -q, --quiet           say less\n"
            "  -b, --backups N       keep N backups\n"
            "                        of each file\n");
}

// Reads back what was written to a temporary stream.
std::string Contents(std::FILE* stream) {
  // Going from writing to reading on one stream needs a flush or a repositioning in between;
  // rewind does that and goes back to the start.
  std::rewind(stream);
  std::string text;
  // `c` is an int so that the byte 0xFF stays distinct from EOF.
  for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(CommandLineTest, AnswersHelpVersionAndErrorsBeforeTheRealWork) {
  struct Case {
    CommandLineAnswer answer;
    std::optional<int> code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"tool", "Usage: tool\n", "", false, false}, std::nullopt, "", ""},
      {{"tool", "Usage: tool\n", "", true, false}, 0, "Usage: tool\n", ""},
      {{"tool", "Usage: tool\n", "", false, true}, 0, std::string("tool ") + KX_VERSION + "\n", ""},
      // A refused command line wins over --help; standard error gets one line on it and one
      // that points to --help, not the whole usage.
      {{"tool", "Usage: tool\n", "unknown option '-x'", true, false},
       1,
       "",
       "tool: unknown option '-x'\nTry 'tool --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    // An empty optional means that the program goes on, which is not the same as exit code 0.
    EXPECT_EQ(AnswerCommandLine(c.answer, out, err), c.code);
    EXPECT_EQ(Contents(out), c.out);
    EXPECT_EQ(Contents(err), c.err);
    std::fclose(out);
    std::fclose(err);
  }
}

TEST(CommandLineTest, HelpOnAFullDiskFails) {
  // Writes to /dev/full fail for lack of space. The short usage text may fit in the stream's
  // buffer, so the failure may come only with the flush in WriteOut, which must still lead to exit
  // code 1.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "this system has no /dev/full";
  EXPECT_EQ(AnswerCommandLine({"tool", "Usage: tool\n", "", true, false}, full, stderr), 1);
  std::fclose(full);
}

}  // namespace
}  // namespace kx
