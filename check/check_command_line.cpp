/*
 * Turns the arguments of kxcheck into a CheckCommandLine and builds the text of its --help. Both
 * jobs read the same option table, so an option added there is parsed and listed alike. A refusal
 * travels back as text in `error`, which the caller has to look at before it uses the options or
 * the parameters.
 */
#include "check/check_command_line.h"

#include <array>

#include "console/option_parser.h"

namespace kx {
namespace {

using Row = OptionRow<CheckOptions>;

// The member pointer at the end of a row names the flag of CheckOptions that the option sets.
const std::array kOptions{
    Row{"--help", "-h", "", "show this help and exit", &CheckOptions::help},
    Row{"--version", "", "", "show the version and exit", &CheckOptions::version},
    Row{"--json", "", "", "write the report as JSON (messages go to standard\nerror)",
        &CheckOptions::json},
    Row{"--dot", "", "",
        "write a Graphviz graph of what the last run changed\n(draw it with dot -Tsvg)",
        &CheckOptions::dot},
};

}  // namespace

CheckCommandLine ParseCheckCommandLine(const std::vector<std::string>& arguments) {
  CheckCommandLine command;
  command.error = ParseCommandLine(arguments, std::span<const Row>(kOptions), command.options,
                                   command.parameters);
  // Runs only after a clean parse, so the parser's reason for a refusal is not overwritten.
  if (command.error.empty()) command.error = ExtraControlFileError("kxcheck", command.parameters);
  return command;
}

std::string CheckUsage() {
  return "Usage: kxcheck [OPTION]... CONTROL_FILE\n"
         "Reports, without changing any file, whether the game's universe that\n"
         "CONTROL_FILE describes is sound, whether the next maintenance run would go\n"
         "through, and which sectors the last run changed.\n"
         "\n"
         "Options:\n" +
         OptionHelp(std::span<const Row>(kOptions)) +
         "\n"
         "Exit status: 0 for a sound universe that the next run would go through\n"
         "(warnings may be listed), 2 when the report found an error, 1 when the report\n"
         "could not be made (a refused command line or control file, a file it cannot\n"
         "read, a maintenance run in progress).\n"
         "See kxcheck(1).\n";
}

}  // namespace kx
