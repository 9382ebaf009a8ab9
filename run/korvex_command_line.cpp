#include "run/korvex_command_line.h"

#include <array>

#include "common/option_parser.h"

namespace kx {
namespace {

using Spec = OptionSpec<KorvexOptions>;

const std::array kOptions{
    Spec{"--help", "-h", "", "show this help and exit", &KorvexOptions::help},
    Spec{"--version", "", "", "show the version and exit", &KorvexOptions::version},
    Spec{"--quiet", "-q", "",
         "print nothing after a good run; a run that fails, refuses\n"
         "or repairs warps still prints all its lines",
         &KorvexOptions::quiet},
};

}  // namespace

KorvexCommandLine ParseKorvexCommandLine(const std::vector<std::string>& arguments) {
  KorvexCommandLine command;
  command.error = ParseCommandLine(arguments, std::span<const Spec>(kOptions), command.options,
                                   command.parameters);
  return command;
}

std::string KorvexUsage() {
  return "Usage: kxkorvex [OPTION]... CONTROL_FILE\n"
         "Runs the maintenance of the game's universe that CONTROL_FILE describes, from the\n"
         "BBS's main directory: worm hole, black hole, PermaWarps, game settings, bulletin.\n"
         "\n"
         "Options:\n" +
         OptionHelp(std::span<const Spec>(kOptions)) +
         "\n"
         "Exit status: 0 after a good run, 1 when the run stops with a message of its own,\n"
         "else the DOS error number of the file operation that failed.\n"
         "See kxkorvex(1).\n";
}

}  // namespace kx
