// The command line of kxkorvex: its options and the control file's name.
#pragma once

#include <string>
#include <vector>

namespace kx {

// The options of a maintenance run. A new option is one member here and one row in the table
// of korvex_command_line.cpp.
struct KorvexOptions {
  bool help = false;
  bool version = false;
  bool quiet = false;               // print nothing unless the run fails, refuses or rings the bell
  bool undo = false;                // put the newest generation of the backup back instead of a run
  bool force = false;               // --undo even when the game changed a file since that run
  bool dry_run = false;             // run in memory and report what a run would change
  bool list_backups = false;        // list the generations of the backup instead of a run
  std::string generation{};         // with --undo: the night to take back, with every later one
  int kept_backups = 7;             // generations of the backup kept; 0 makes no backup
  bool no_pause = false;            // no 50-second pause after a warp repair, even on a terminal
  bool no_backup = false;           // --no-backup was given
  bool keep_backups_given = false;  // --keep-backups was given
};

struct KorvexCommandLine {
  KorvexOptions options;
  std::vector<std::string> parameters;  // what the run takes as its parameters, in order
  std::string error;                    // why the command line is refused, or empty
};

// Parses the arguments (without the program's name). Options may stand anywhere; "--" ends
// them, so that a control file whose name starts with '-' can still be named. More than one
// control file, and options that contradict each other, are refused; no control file is left
// to the run, which says so in its own words.
KorvexCommandLine ParseKorvexCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string KorvexUsage();

}  // namespace kx
