/*
 * Checks the command line of kxkorvex without starting a run: what is accepted and with which
 * values, how refusals are worded, and that the help names the options. The first two tests walk
 * tables of argument lists through ParseKorvexCommandLine, so a new case is one more row. The last
 * one searches the text of KorvexUsage.
 */
#include "run/korvex_command_line.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(KorvexCommandLineTest, TakesItsOptionsAndLeavesTheControlFileToTheRun) {
  using Args = std::vector<std::string>;
  // The options are those expected after parsing. Members a row does not name keep the defaults of
  // KorvexOptions, so a row with {} also expects kept_backups to be 7 and every switch to be off.
  struct Case {
    Args arguments;
    KorvexOptions options;
    Args parameters;
    bool refused;
  };
  const Case cases[] = {
      {{"KXGAME.CFG"}, {}, {"KXGAME.CFG"}, false},
      // No parameter is the run's own message, not a usage error; a second one is refused.
      {{}, {}, {}, false},
      {{"A.CFG", "B.CFG"}, {}, {}, true},
      {{"--help"}, {.help = true}, {}, false},
      {{"-h", "KXGAME.CFG"}, {.help = true}, {"KXGAME.CFG"}, false},
      {{"--version"}, {.version = true}, {}, false},
      {{"--quiet", "KXGAME.CFG"}, {.quiet = true}, {"KXGAME.CFG"}, false},
      {{"-q", "KXGAME.CFG"}, {.quiet = true}, {"KXGAME.CFG"}, false},
      {{"--", "-KXGAME.CFG"}, {}, {"-KXGAME.CFG"}, false},
      {{"--dry-run", "KXGAME.CFG"}, {.dry_run = true}, {"KXGAME.CFG"}, false},
      {{"KXGAME.CFG", "--undo", "--force"}, {.undo = true, .force = true}, {"KXGAME.CFG"}, false},
      {{"--keep-backups", "3", "KXGAME.CFG"}, {.kept_backups = 3}, {"KXGAME.CFG"}, false},
      {{"--keep-backups=0", "KXGAME.CFG"}, {.kept_backups = 0}, {"KXGAME.CFG"}, false},
      {{"--no-backup", "KXGAME.CFG"}, {.kept_backups = 0}, {"KXGAME.CFG"}, false},
      {{"--keep-backups=x", "KXGAME.CFG"}, {}, {}, true},
      {{"--keep-backups=1000", "KXGAME.CFG"}, {}, {}, true},
      {{"--keep-backups=-1", "KXGAME.CFG"}, {}, {}, true},
      {{"--force", "KXGAME.CFG"}, {}, {}, true},  // only an undo can be forced
      {{"--undo", "--dry-run", "KXGAME.CFG"}, {}, {}, true},
      {{"--undo", "--generation", "20261224-004512", "KXGAME.CFG"},
       {.undo = true, .generation = "20261224-004512"},
       {"KXGAME.CFG"},
       false},
      {{"--generation=20261224-004512", "KXGAME.CFG"}, {}, {}, true},  // only with --undo
      {{"--list-backups", "KXGAME.CFG"}, {.list_backups = true}, {"KXGAME.CFG"}, false},
      {{"--list-backups", "--undo", "KXGAME.CFG"}, {}, {}, true},
      {{"-qn", "KXGAME.CFG"}, {.quiet = true, .dry_run = true}, {"KXGAME.CFG"}, false},
      {{"--no-pause", "KXGAME.CFG"}, {.no_pause = true}, {"KXGAME.CFG"}, false},
      {{"--no-backup", "--keep-backups", "3", "KXGAME.CFG"}, {}, {}, true},
      {{"--keep-backups=0", "--no-backup", "KXGAME.CFG"}, {}, {}, true},
      {{"--verbose", "KXGAME.CFG"}, {}, {}, true},
      {{"-v"}, {}, {}, true},
  };
  for (const Case& c : cases) {
    const KorvexCommandLine command = ParseKorvexCommandLine(c.arguments);
    // The arguments go into each failure message, because all rows share the same lines and a line
    // number would not tell which row failed.
    const std::string where = ::testing::PrintToString(c.arguments);
    // The parser's own text is printed as well, so a row refused by mistake shows its reason.
    EXPECT_EQ(!command.error.empty(), c.refused) << where << ": " << command.error;
    // A refused line may leave options half filled, for example --no-backup set before the clash
    // is found, so a refused row's options and parameters are placeholders and are not compared.
    if (c.refused) continue;
    // The members are compared one by one, as KorvexOptions has no equality operator; a new option
    // is checked only once it has a line here.
    EXPECT_EQ(command.options.help, c.options.help) << where;
    EXPECT_EQ(command.options.version, c.options.version) << where;
    EXPECT_EQ(command.options.quiet, c.options.quiet) << where;
    EXPECT_EQ(command.options.undo, c.options.undo) << where;
    EXPECT_EQ(command.options.force, c.options.force) << where;
    EXPECT_EQ(command.options.dry_run, c.options.dry_run) << where;
    EXPECT_EQ(command.options.kept_backups, c.options.kept_backups) << where;
    EXPECT_EQ(command.options.list_backups, c.options.list_backups) << where;
    EXPECT_EQ(command.options.generation, c.options.generation) << where;
    EXPECT_EQ(command.options.no_pause, c.options.no_pause) << where;
    EXPECT_EQ(command.parameters, c.parameters) << where;
  }
}

// "kxkorvex KXGAME.CFG extra" said "No Config file specified!", although one was given.
TEST(KorvexCommandLineTest, ARefusalSaysWhatIsWrongInOneLine) {
  using Args = std::vector<std::string>;
  // Each text is the expected start of the message, not all of it. The row with the escape byte
  // expects it spelled out as \x1B, so that an argument cannot send control codes to the terminal
  // through the refusal.
  const std::pair<Args, std::string> cases[] = {
      {{"KXGAME.CFG", "extra"},
       "one control file is taken, and 'extra' is one more: kxkorvex [OPTION]... CONTROL_FILE"},
      {{"A", "B\x1b[2J", "C"}, "one control file is taken, and 'B\\x1B[2J' is one more"},
      {{"--no-backup", "--keep-backups=3", "A"},
       "--no-backup and --keep-backups do not go together"},
      {{"-qz", "A"}, "unknown option '-z' in '-qz'"},
      // The unknown option comes first, before any count of parameters.
      {{"A", "B", "--bogus"}, "unknown option '--bogus'"},
  };
  for (const auto& [arguments, error] : cases) {
    const std::string refusal = ParseKorvexCommandLine(arguments).error;
    // Position 0 means that the message begins with the expected text; a text found further in, or
    // not at all, fails.
    EXPECT_EQ(refusal.find(error), 0u) << refusal;
    EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
  }
}

TEST(KorvexCommandLineTest, UsageNamesEveryOption) {
  const std::string usage = KorvexUsage();
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // for a prefix.
  EXPECT_EQ(usage.rfind("Usage: kxkorvex [OPTION]... CONTROL_FILE\n", 0), 0u);
  // The names stand as the help prints them, with the short form in front and the value's name
  // behind. The list is kept by hand, so a new option has to be added here too.
  for (const char* option :
       {"-h, --help", "--version", "-q, --quiet", "-n, --dry-run", "--undo", "--force",
        "--keep-backups N", "--no-backup", "--generation NAME", "--list-backups", "--no-pause"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace kx
