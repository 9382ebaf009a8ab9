/*
 * Turns the arguments of kxkorvex into a KorvexCommandLine and builds the --help text, both from
 * one table of options. ParseKorvexCommandLine has ParseCommandLine fill the options and
 * parameters from that table, then checks the combinations that no single row can judge. A refusal
 * travels back as text in the error member, which stays empty for an accepted line; nothing here
 * prints or exits.
 */
#include "run/korvex_command_line.h"

#include <array>
#include <charconv>

#include "console/option_parser.h"

namespace kx {
namespace {

using Row = OptionRow<KorvexOptions>;

// A plain switch names the bool member it sets. A row that takes a value, or sets more than one
// member, has a null member pointer and a function instead, which returns the refusal's text, or
// an empty string once the value is stored.
const std::array kOptions{
    Row{"--help", "-h", "", "show this help and exit", &KorvexOptions::help},
    Row{"--version", "", "", "show the version and exit", &KorvexOptions::version},
    Row{"--quiet", "-q", "",
        "print nothing after a good run; a run that fails,\n"
        "refuses or repairs warps still prints all its lines",
        &KorvexOptions::quiet},
    Row{"--dry-run", "-n", "",
        "run with every change kept in memory and print what\n"
        "the run would change, or where it would stop; no file\n"
        "is touched",
        &KorvexOptions::dry_run},
    Row{"--undo", "", "",
        "put back the game files as the newest backup keeps\n"
        "them, once; refused when the game changed them since",
        &KorvexOptions::undo},
    Row{"--force", "", "", "with --undo: put the backup back all the same", &KorvexOptions::force},
    Row{"--generation", "", "NAME",
        "with --undo: put back the files as they were before\n"
        "the run NAME (see --list-backups), taking back every\n"
        "later run too",
        nullptr,
        [](KorvexOptions& o, std::string_view value) {
          // An empty name would read as no name at all, and take back the newest night.
          if (value.empty()) {
            return std::string("--generation needs the name of a night (see --list-backups)");
          }
          o.generation = std::string(value);
          return std::string();
        }},
    Row{"--list-backups", "", "",
        "list the backups in KXBACKUP, newest first, and what\n"
        "each holds",
        &KorvexOptions::list_backups},
    Row{"--keep-backups", "", "N", "keep the newest N backups in KXBACKUP (7; 0 makes\nnone)",
        nullptr,
        [](KorvexOptions& o, std::string_view value) {
          int count = -1;
          // from_chars stops at the first character that is no digit, so the end must be checked
          // too: "3x" gives 3 but leaves "x" over. "x" and an empty value fail with an error,
          // while "-1" and "1000" parse and are caught by the range.
          const auto [end, error] =
              std::from_chars(value.data(), value.data() + value.size(), count);
          if (error != std::errc() || end != value.data() + value.size() || count < 0 ||
              count > 999) {
            return option_parser_detail::Join(
                {"--keep-backups takes a number from 0 to 999, not '", value, "'"});
          }
          o.kept_backups = count;
          // The number alone cannot tell whether the option was given, as --keep-backups 7 equals
          // the default, so a flag records it for the check against --no-backup.
          o.keep_backups_given = true;
          return std::string();
        }},
    Row{"--no-backup", "", "", "make no backup (as --keep-backups=0)", nullptr,
        [](KorvexOptions& o, std::string_view) {
          // This writes the same member as --keep-backups, where the later of the two would win;
          // the parser refuses the pair, so their order never matters.
          o.kept_backups = 0;
          o.no_backup = true;
          return std::string();
        }},
    Row{"--no-pause", "", "",
        "no 50-second pause after a warp repair, even on a\n"
        "terminal (without a terminal the run never pauses)",
        &KorvexOptions::no_pause},
};

}  // namespace

KorvexCommandLine ParseKorvexCommandLine(const std::vector<std::string>& arguments) {
  KorvexCommandLine command;
  command.error = ParseCommandLine(arguments, std::span<const Row>(kOptions), command.options,
                                   command.parameters);
  const KorvexOptions& o = command.options;
  // The first check that matches gives the only message, and a fault found by the table's parser
  // comes before them all. No parameter at all passes, since the run itself reports that.
  if (command.error.empty() && command.parameters.size() > 1) {
    command.error = ExtraControlFileError("kxkorvex", command.parameters);
  } else if (command.error.empty() && o.no_backup && o.keep_backups_given) {
    command.error =
        "--no-backup and --keep-backups do not go together (--no-backup is "
        "--keep-backups 0)";
  } else if (command.error.empty() && o.undo && o.dry_run) {
    command.error = "--undo and --dry-run do not go together";
  } else if (command.error.empty() && o.force && !o.undo) {
    command.error = "--force goes with --undo: kxkorvex --undo --force CONTROL_FILE";
  } else if (command.error.empty() && !o.generation.empty() && !o.undo) {
    command.error = "--generation goes with --undo: kxkorvex --undo --generation NAME CONTROL_FILE";
  } else if (command.error.empty() && o.list_backups && (o.undo || o.dry_run)) {
    // Reached with --undo or --dry-run but not both, as that pair has been refused above.
    command.error = "--list-backups goes alone: kxkorvex --list-backups CONTROL_FILE";
  }
  return command;
}

std::string KorvexUsage() {
  // The adjacent literals are joined before the + applies, so the sum starts from one literal and
  // the std::string of OptionHelp. A new row in the table thus shows up in the help, but the usage
  // lines above it are written by hand.
  return "Usage: kxkorvex [OPTION]... CONTROL_FILE\n"
         "  or:  kxkorvex --dry-run CONTROL_FILE\n"
         "  or:  kxkorvex --undo [--force] [--generation NAME] CONTROL_FILE\n"
         "  or:  kxkorvex --list-backups CONTROL_FILE\n"
         "Runs the maintenance of the game's universe that CONTROL_FILE describes, from\n"
         "the BBS's main directory: worm hole, black hole, PermaWarps, game settings,\n"
         "bulletin.\n"
         "\n"
         "Options:\n" +
         OptionHelp(std::span<const Row>(kOptions)) +
         "\n"
         "Exit status: 0 after a good run, 1 when the run stops with a message of its\n"
         "own, 128 + N when signal N stopped it, else the DOS error number of the file\n"
         "operation that failed.\n"
         "See kxkorvex(1), and kxgame.cfg(5) for the control file.\n";
}

}  // namespace kx
