// The command line of kxedit: the full-screen editor, or --print and --set for scripts.
#pragma once

#include <string>
#include <vector>

namespace kx {

// The options of the editor. A new option is one member here and one row in the table of
// edit_command_line.cpp.
struct EditOptions {
  bool help = false;
  bool version = false;
  bool print = false;   // write every field as NAME=VALUE, without a terminal
  bool set = false;     // change the fields the parameters name, without a terminal
  bool create = false;  // with --set, make a control file that is not there from the defaults
};

struct EditCommandLine {
  EditOptions options;
  std::vector<std::string> parameters;   // the control file's name: none or one
  std::vector<std::string> assignments;  // with --set, the NAME=VALUE parameters before it
  std::string error;                     // why the command line is refused, or empty
  // --print or --set without a control file: the system's "No Config file specified!" and the
  // hint to --help. (The editor itself goes on with GAMEW.CFG then.)
  bool no_control_file = false;
};

// Parses the arguments (without the program's name). Options may stand anywhere; "--" ends
// them. With --set every parameter but the last is an assignment, and the last one the control
// file.
EditCommandLine ParseEditCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string EditUsage();

}  // namespace kx
