// The command line of kxcheck: its options and the control file's name.
#pragma once

#include <string>
#include <vector>

namespace kx {

// The options of a health report. A new option is one member here and one row in the table of
// check_command_line.cpp.
struct CheckOptions {
  bool help = false;
  bool version = false;
  bool json = false;  // the report as JSON on standard output, messages on standard error
  bool dot = false;   // a Graphviz graph of the last run's changes instead of the report
};

struct CheckCommandLine {
  CheckOptions options;
  std::vector<std::string> parameters;  // the control file's name, as the report takes it
  std::string error;                    // why the command line is refused, or empty
};

// Parses the arguments (without the program's name). Options may stand anywhere; "--" ends
// them.
CheckCommandLine ParseCheckCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string CheckUsage();

}  // namespace kx
