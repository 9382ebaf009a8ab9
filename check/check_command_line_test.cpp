/*
 * Tests the command line of kxcheck through its two functions: a table pairs argument lists with
 * the options and parameters they should give, and the usage text is searched for its fixed parts.
 */
#include "check/check_command_line.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(CheckCommandLineTest, TakesItsOptionsAndLeavesTheControlFileToTheReport) {
  using Args = std::vector<std::string>;
  struct Case {
    Args arguments;
    CheckOptions options;
    Args parameters;
    bool refused;
  };
  const Case cases[] = {
      {{"KXGAME.CFG"}, {}, {"KXGAME.CFG"}, false},
      {{"--json", "KXGAME.CFG"}, {.json = true}, {"KXGAME.CFG"}, false},
      {{"KXGAME.CFG", "--json"}, {.json = true}, {"KXGAME.CFG"}, false},
      {{"--dot", "KXGAME.CFG"}, {.dot = true}, {"KXGAME.CFG"}, false},
      {{"--help"}, {.help = true}, {}, false},
      {{"-h"}, {.help = true}, {}, false},
      {{"--version"}, {.version = true}, {}, false},
      {{}, {}, {}, false},
      {{"--xml", "KXGAME.CFG"}, {}, {}, true},
      {{"--json=yes", "KXGAME.CFG"}, {}, {}, true},
  };
  for (const Case& c : cases) {
    const CheckCommandLine command = ParseCheckCommandLine(c.arguments);
    const std::string where = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(!command.error.empty(), c.refused) << where << ": " << command.error;
    // After a refusal only the error counts. The options and parameters may be half filled by
    // then, so the expected values in the refused rows are not compared.
    if (c.refused) continue;
    EXPECT_EQ(command.options.help, c.options.help) << where;
    EXPECT_EQ(command.options.version, c.options.version) << where;
    EXPECT_EQ(command.options.json, c.options.json) << where;
    EXPECT_EQ(command.options.dot, c.options.dot) << where;
    EXPECT_EQ(command.parameters, c.parameters) << where;
  }
}

TEST(CheckCommandLineTest, UsageNamesEveryOptionAndTheExitCodes) {
  const std::string usage = CheckUsage();
  // A search by rfind from position 0 can match only at the very start, so the text must begin
  // with this line and not merely contain it.
  EXPECT_EQ(usage.rfind("Usage: kxcheck [OPTION]... CONTROL_FILE\n", 0), 0u);
  for (const char* text : {"-h, --help", "--version", "--json", "--dot", "Exit status: 0"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace kx
