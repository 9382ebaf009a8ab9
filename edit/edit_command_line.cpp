/*
 * Turns the arguments of kxedit into an EditCommandLine and writes its help text. The kOptions
 * table drives both, so an option is parsed and described from the same row. ParseEditCommandLine
 * lets the general parser fill options and parameters, then checks which options go together and,
 * for --set, splits the assignments from the control file. A refusal is reported as text in the
 * error field, and the first one found stays.
 */
#include "edit/edit_command_line.h"

#include <array>

#include "console/option_parser.h"
#include "edit/control_script.h"
#include "files/dos_error.h"

namespace kx {
namespace {

using Row = OptionRow<EditOptions>;

// The array takes its size from the rows, so a new row needs no count changed. The member pointer
// in a row names the flag that its option sets.
const std::array kOptions{
    Row{"--help", "-h", "", "show this help and exit", &EditOptions::help},
    Row{"--version", "", "", "show the version and exit", &EditOptions::version},
    Row{"--print", "", "",
        "write every field of CONTROL_FILE as a NAME=VALUE\n"
        "line and exit; needs no terminal",
        &EditOptions::print},
    Row{"--set", "", "",
        "change the fields that the NAME=VALUE arguments\n"
        "name, as the editor would, save CONTROL_FILE and\n"
        "exit; needs no terminal",
        &EditOptions::set},
    Row{"--create", "", "",
        "with --set, make CONTROL_FILE from the defaults\n"
        "when it is not there",
        &EditOptions::create},
};

constexpr const char* kSetForm = "kxedit --set NAME=VALUE... CONTROL_FILE";

}  // namespace

EditCommandLine ParseEditCommandLine(const std::vector<std::string>& arguments) {
  EditCommandLine command;
  command.error = ParseCommandLine(arguments, std::span<const Row>(kOptions), command.options,
                                   command.parameters);
  // Help and version skip the checks below, so "--help --print --set" is not refused for its
  // combination.
  if (!command.error.empty() || command.options.help || command.options.version) return command;
  const EditOptions& o = command.options;
  if (o.print && o.set) {
    command.error = "--print and --set do not go together";
  } else if (o.create && !o.set) {
    command.error = "--create goes with --set only";
  } else if (o.set && !command.parameters.empty()) {
    // For "--set A=1 B=2 X.CFG" the assignments become A=1 and B=2, and X.CFG alone stays in
    // parameters. The copy has to come before the erase, and the branch needs at least one
    // parameter for end() - 1 to be valid.
    std::vector<std::string>& p = command.parameters;
    command.assignments.assign(p.begin(), p.end() - 1);
    p.erase(p.begin(), p.end() - 1);
    // Tested before the empty list, because a lone NAME=VALUE fits both cases: it was taken as the
    // file, which leaves no assignments, and the missing file is the more useful thing to report.
    if (IsFieldAssignment(p.back())) {
      command.error =
          option_parser_detail::Join({"'", PrintableName(p.back()),
                                      "' is a field, and the control file is missing: ", kSetForm});
    } else if (command.assignments.empty()) {
      command.error = std::string("--set needs at least one NAME=VALUE: ") + kSetForm;
    }
    for (const std::string& assignment : command.assignments) {
      // Keeps an error set above and stops at the first bad assignment. Only the equals sign is
      // looked for here; the field's name and value are not checked.
      if (!command.error.empty()) break;
      if (assignment.find('=') == std::string::npos) {
        command.error = option_parser_detail::Join(
            {"'", PrintableName(assignment), "' is no NAME=VALUE: ", kSetForm});
      }
    }
  } else if (command.parameters.size() > 1) {
    command.error = ExtraControlFileError("kxedit", command.parameters);
  }
  // The bare editor without a file is not flagged, nor is a command line already refused. "--set"
  // with no parameters skips the branch that splits them and ends up here.
  command.no_control_file =
      command.error.empty() && (o.print || o.set) && command.parameters.empty();
  return command;
}

std::string EditUsage() {
  // Only the option list is built from the table. File names, keys, the 80 by 25 size and the
  // default delay are fixed text, to be changed by hand when the code they describe changes.
  return "Usage: kxedit [CONTROL_FILE]\n"
         "       kxedit --print CONTROL_FILE\n"
         "       kxedit --set [--create] NAME=VALUE... CONTROL_FILE\n"
         "\n"
         "Full-screen editor of the control file of kxkorvex, the nightly maintenance\n"
         "run. Loads CONTROL_FILE (GAMEW.CFG when none is given) and, when you leave\n"
         "with Esc, saves it under the name in its first field, This Control File\n"
         "(KXGAME.CFG when the editor starts from the defaults). Before a save goes to\n"
         "another file than the one loaded, replaces one that another program changed\n"
         "meanwhile, or takes the file from its owner, the editor asks: press Esc a\n"
         "second time to save.\n"
         "\n"
         "Options:\n" +
         OptionHelp(std::span<const Row>(kOptions)) +
         "\n"
         "--print shows switches as on or off and texts in UTF-8. --set takes the\n"
         "values that the editor takes (the same ranges and widths) and saves into\n"
         "CONTROL_FILE itself, whatever ControlFileName holds. A refused value, or a\n"
         "file that is not there (without --create), changes nothing. See\n"
         "kxgame.cfg(5) for the fields.\n"
         "\n"
         "Keys:  Up, Down      previous or next field\n"
         "       Home          first field\n"
         "       Enter, Space  edit the field: Backspace or Left removes, Right\n"
         "                     restores, Enter keeps the value, Esc leaves the field\n"
         "                     unchanged\n"
         "       Esc           save and leave\n"
         "       Ctrl-C        leave without saving (so do Ctrl-\\, SIGTERM and SIGHUP)\n"
         "\n"
         "The editor needs a terminal of at least 80 by 25, and KXEDIT.IBM and\n"
         "KXEDIT.TXT. ESCDELAY sets how many milliseconds a lone Esc waits for the rest\n"
         "of a key (default 150). See kxedit(1).\n";
}

}  // namespace kx
