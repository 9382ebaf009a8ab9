#include "check/check_command_line.h"

#include <array>

#include "common/option_parser.h"

namespace kx {
namespace {

using Row = OptionRow<CheckOptions>;

const std::array kOptions{
    Row{"--help", "-h", "", "show this help and exit", &CheckOptions::help},
    Row{"--version", "", "", "show the version and exit", &CheckOptions::version},
    Row{"--json", "", "", "write the report as JSON (messages go to standard error)",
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
  if (command.error.empty()) command.error = ExtraControlFileError("kxcheck", command.parameters);
  return command;
}

std::string CheckUsage() {
  return "Usage: kxcheck [OPTION]... CONTROL_FILE\n"
         "Reports, without changing any file, whether the game's universe that CONTROL_FILE\n"
         "describes is sound and which sectors the last maintenance run changed.\n"
         "\n"
         "Options:\n" +
         OptionHelp(std::span<const Row>(kOptions)) +
         "\n"
         "Exit status: 0 for a sound universe (warnings may be listed), 2 when the report\n"
         "found an error, 1 when the report could not be made (a refused command line or\n"
         "control file, a file it cannot read, a maintenance run in progress).\n"
         "See kxcheck(1).\n";
}

}  // namespace kx
