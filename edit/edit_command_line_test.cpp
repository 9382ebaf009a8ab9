/*
 * Pins down how ParseEditCommandLine sorts an argument list, given without a program name, into
 * options, parameters and assignments, or turns it into a one-line error. Both tests walk a table
 * of cases and compare fields of the returned EditCommandLine. Only the parse is exercised: no
 * control file has to exist for these cases.
 */
#include "edit/edit_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

using Args = std::vector<std::string>;

TEST(EditCommandLineTest, OptionsParametersAndAssignments) {
  struct Case {
    Args arguments;
    // Rows fill the struct by position, so "false, true, true" means no print, but set and create.
    bool print, set, create;
    Args parameters;
    Args assignments;
  };
  // Options count wherever they stand: in the row ending in "--set", TurnsLow=5 comes first and is
  // still an assignment.
  const Case cases[] = {
      {{}, false, false, false, {}, {}},
      {{"KXGAME.CFG"}, false, false, false, {"KXGAME.CFG"}, {}},
      {{"KXGAME.CFG", "--print"}, true, false, false, {"KXGAME.CFG"}, {}},
      {{"--set", "TurnsLow=5", "BbsPath=./", "KXGAME.CFG"},
       false,
       true,
       false,
       {"KXGAME.CFG"},
       {"TurnsLow=5", "BbsPath=./"}},
      {{"TurnsLow=5", "--create", "A.CFG", "--set"}, false, true, true, {"A.CFG"}, {"TurnsLow=5"}},
      // A control file whose name holds '=' is no assignment; nor is one after "--".
      {{"--set", "TurnsLow=5", "A=B.CFG"}, false, true, false, {"A=B.CFG"}, {"TurnsLow=5"}},
      {{"--set", "--", "TurnsLow=5", "-A.CFG"}, false, true, false, {"-A.CFG"}, {"TurnsLow=5"}},
  };
  for (const Case& c : cases) {
    const EditCommandLine command = ParseEditCommandLine(c.arguments);
    // Printed with each failure, since the cases share these lines and the line number alone would
    // not tell which one failed.
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(command.error, "") << shown;
    EXPECT_EQ(command.options.print, c.print) << shown;
    EXPECT_EQ(command.options.set, c.set) << shown;
    EXPECT_EQ(command.options.create, c.create) << shown;
    EXPECT_EQ(command.parameters, c.parameters) << shown;
    EXPECT_EQ(command.assignments, c.assignments) << shown;
  }
}

TEST(EditCommandLineTest, AWrongCommandLineGetsOneLineThatNamesWhatIsWrong) {
  struct Case {
    Args arguments;
    std::string error;
  };
  // With --set the last word is the control file, so in the final row A.CFG fills that place and
  // B.CFG is blamed. The escape byte in a name must come back as the four characters \x1B, not
  // raw.
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-hx"}, "unknown option '-x' in '-hx'"},
      {{"--print=A.CFG"}, "option '--print' takes no value"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"A.CFG", "B.CFG"},
       "one control file is taken, and 'B.CFG' is one more: kxedit [OPTION]... CONTROL_FILE"},
      {{"--print", "A.CFG", "B\x1b.CFG"},
       "one control file is taken, and 'B\\x1B.CFG' is one more: kxedit [OPTION]... "
       "CONTROL_FILE"},
      {{"--print", "--set", "TurnsLow=5", "A.CFG"}, "--print and --set do not go together"},
      {{"--create", "A.CFG"}, "--create goes with --set only"},
      {{"--set", "A.CFG"},
       "--set needs at least one NAME=VALUE: kxedit --set NAME=VALUE... CONTROL_FILE"},
      {{"--set", "TurnsLow=5"},
       "'TurnsLow=5' is a field, and the control file is missing: kxedit --set NAME=VALUE... "
       "CONTROL_FILE"},
      {{"--set", "TurnsLow=5", "B.CFG", "A.CFG"},
       "'B.CFG' is no NAME=VALUE: kxedit --set NAME=VALUE... CONTROL_FILE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseEditCommandLine(c.arguments).error, c.error)
        << ::testing::PrintToString(c.arguments);
  }
  // Without a control file --print and --set say what the editor says, and stop.
  for (const Args& arguments : {Args{"--print"}, Args{"--create", "--set"}}) {
    const EditCommandLine command = ParseEditCommandLine(arguments);
    // The missing file is told by the flag, not by an error, even for --set without any
    // assignment.
    EXPECT_EQ(command.error, "");
    EXPECT_TRUE(command.no_control_file);
  }
  EXPECT_FALSE(ParseEditCommandLine({}).no_control_file);  // the editor goes on with GAMEW.CFG
}

}  // namespace
}  // namespace kx
