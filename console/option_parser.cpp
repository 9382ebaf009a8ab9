/*
 * Holds the parts of command line handling that do not depend on a program's option struct. The
 * header's templates call the helpers here to split an argument, build error texts and lay out
 * usage lines. Once parsing is done, its error text and the help and version switches go to
 * AnswerCommandLine, which prints through WriteOut and tells the program whether to end.
 */
#include "console/option_parser.h"

#include <cerrno>
#include <cstring>

namespace kx {
namespace option_parser_detail {

// The views in the result point into `argument`, which must outlive them. The first '=' splits, so
// "--a=b=c" has the value "b=c", and "--a=" has an empty value with has_value set.
Argument SplitOption(std::string_view argument) {
  Argument split;
  split.name = argument;
  // Only long options carry a value after '='; "-a=b" is the option "-a=b", which no table has.
  const size_t equals = argument.find('=');
  if (argument.starts_with("--") && equals != std::string_view::npos) {
    split.name = argument.substr(0, equals);
    split.value = argument.substr(equals + 1);
    split.has_value = true;
  }
  return split;
}

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

std::string OptionLine(std::string_view name, std::string_view alias, std::string_view value_name,
                       std::string_view help) {
  constexpr size_t kHelpColumn = 24;
  std::string line = alias.empty() ? "      " : Join({"  ", alias, ", "});
  line += name;
  if (!value_name.empty()) line += Join({" ", value_name});
  // A long option name puts its help on a line of its own.
  if (line.size() + 2 > kHelpColumn) {
    line += '\n';
    line.append(kHelpColumn, ' ');
  } else {
    line.append(kHelpColumn - line.size(), ' ');
  }
  // A line break in the help goes on at the help column.
  for (const char c : help) {
    line += c;
    if (c == '\n') line.append(kHelpColumn, ' ');
  }
  line += '\n';
  return line;
}

}  // namespace option_parser_detail

bool WriteOut(std::FILE* stream, std::string_view text, std::string_view program) {
  if (stream == nullptr) return false;
  // Cleared so that an older error is not reported as this one. The flush belongs to the check
  // because fwrite may only fill the buffer, and a full disk then shows up in fflush.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
                       std::fflush(stream) == 0 && std::ferror(stream) == 0;
  if (!written) {
    // Saved first, since the calls below may change errno.
    const int error = errno;
    std::fprintf(stderr, "%.*s: cannot write the output: %s\n", static_cast<int>(program.size()),
                 program.data(), error != 0 ? std::strerror(error) : "write error");
  }
  return written;
}

std::optional<int> AnswerCommandLine(const CommandLineAnswer& answer, std::FILE* out,
                                     std::FILE* err) {
  // A refused command line comes before --help, and --help before --version; the exit code is 1
  // even if the message cannot be written.
  if (!answer.error.empty()) {
    std::string text(answer.program);
    text += ": ";
    text += answer.error;
    text += "\n";
    text += HelpHint(answer.program);
    WriteOut(err, text, answer.program);
    return 1;
  }
  if (answer.help) return WriteOut(out, answer.usage, answer.program) ? 0 : 1;
  if (answer.version) {
    const std::string line = option_parser_detail::Join({answer.program, " ", KX_VERSION, "\n"});
    return WriteOut(out, line, answer.program) ? 0 : 1;
  }
  return std::nullopt;
}

std::string ExtraControlFileError(std::string_view program,
                                  const std::vector<std::string>& parameters) {
  if (parameters.size() < 2) return {};
  return option_parser_detail::Join({"one control file is taken, and '",
                                     PrintableName(parameters[1]), "' is one more: ", program,
                                     " [OPTION]... CONTROL_FILE"});
}

std::string HelpHint(std::string_view program) {
  return option_parser_detail::Join({"Try '", program, " --help' for more information.\n"});
}

}  // namespace kx
