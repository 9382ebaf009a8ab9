// Options on the command line of the programs: a table of the options each program knows, the
// parsing of its arguments against that table, and the option lines of its usage text.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos_error.h"

namespace kx {

// One option a program knows. `Options` is the program's struct of option values.
template <class Options>
struct OptionRow {
  std::string_view name;        // "--quiet"
  std::string_view alias;       // "-q", or empty
  std::string_view value_name;  // "N" for an option that takes a value, else empty
  std::string_view help;        // the option's line in the usage text
  // A switch without a value names the member it turns on; any other option applies itself
  // (with its value, if it takes one) and returns why it refuses the value, or an empty text.
  bool Options::*flag = nullptr;
  std::string (*apply)(Options& options, std::string_view value) = nullptr;
};

namespace option_parser_detail {

struct Argument {
  std::string_view name;   // the option as written, without any "=value"
  std::string_view value;  // what followed '=', if anything
  bool has_value = false;
};

Argument SplitOption(std::string_view argument);
// The parts joined into one text.
std::string Join(std::initializer_list<std::string_view> parts);
std::string OptionLine(std::string_view name, std::string_view alias, std::string_view value_name,
                       std::string_view help);

}  // namespace option_parser_detail

// Parses `arguments` (without the program's name). An argument that starts with '-' and is
// longer than that is an option, wherever it stands; "--" ends the options, so that every
// argument after it is a parameter. A value is given as "--name=value", "--name value",
// "-a value" or "-avalue". Short options combine: "-qn" is "-q -n", and an option in such a
// group that takes a value takes the rest of the group, or the next argument when it ends the
// group. Returns the parameters in order in `parameters`; returns an error text for an unknown
// option, a missing or unwanted value, or a refused one, else an empty text.
template <class Options>
std::string ParseCommandLine(const std::vector<std::string>& arguments,
                             std::span<const OptionRow<Options>> table, Options& options,
                             std::vector<std::string>& parameters) {
  using option_parser_detail::Join;
  const auto find = [&](std::string_view name) -> const OptionRow<Options>* {
    for (const OptionRow<Options>& row : table) {
      if (name == row.name || (!row.alias.empty() && name == row.alias)) return &row;
    }
    return nullptr;
  };
  // Applies `row` with `value`; returns why it is refused, or an empty text.
  const auto apply = [&](const OptionRow<Options>& row, std::string_view value) {
    if (row.flag != nullptr) options.*(row.flag) = true;
    return row.apply != nullptr ? row.apply(options, value) : std::string();
  };
  bool options_ended = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      parameters.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    const option_parser_detail::Argument split = option_parser_detail::SplitOption(argument);
    const OptionRow<Options>* row = find(split.name);
    if (row == nullptr && argument[1] != '-') {
      // A group of short options, each a letter after the one '-'.
      const std::string_view group(argument);
      for (size_t at = 1; at < group.size(); ++at) {
        const std::string short_name{'-', group[at]};
        const OptionRow<Options>* letter = find(short_name);
        if (letter == nullptr) {
          return Join(
              {"unknown option '", PrintableName(short_name), "' in '", PrintableName(group), "'"});
        }
        std::string_view value;
        if (!letter->value_name.empty()) {
          if (at + 1 < group.size()) {
            value = group.substr(at + 1);
          } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
          } else {
            return Join({"option '", short_name, "' needs a value (", letter->value_name, ")"});
          }
          at = group.size();
        }
        if (std::string refusal = apply(*letter, value); !refusal.empty()) return refusal;
      }
      continue;
    }
    // An unknown option is shown as typed, but never as raw control bytes.
    if (row == nullptr) return Join({"unknown option '", PrintableName(split.name), "'"});
    std::string_view value = split.value;
    if (row->value_name.empty()) {
      if (split.has_value) return Join({"option '", row->name, "' takes no value"});
    } else if (!split.has_value) {
      if (i + 1 == arguments.size()) {
        return Join({"option '", split.name, "' needs a value (", row->value_name, ")"});
      }
      value = arguments[++i];
    }
    if (std::string refusal = apply(*row, value); !refusal.empty()) return refusal;
  }
  return {};
}

// The option lines of a usage text, one per option of `table`, in its order.
template <class Options>
std::string OptionHelp(std::span<const OptionRow<Options>> table) {
  std::string text;
  for (const OptionRow<Options>& row : table) {
    text += option_parser_detail::OptionLine(row.name, row.alias, row.value_name, row.help);
  }
  return text;
}

// Writes `text` to `stream` and flushes it. Returns false, after a message on standard error
// naming `program`, when it could not be written (a closed or full standard output).
bool WriteOut(std::FILE* stream, std::string_view text, std::string_view program);

// What a program does with a command line before its real work: for a refused one, the error
// and a line that points to --help on `err`; for --help the usage, for --version the version
// line, on `out`.
// Returns the exit code when the program ends there (1 for a refused command line or output
// that could not be written, else 0), nothing when it goes on.
struct CommandLineAnswer {
  std::string_view program;  // "kxkorvex"
  std::string_view usage;
  std::string_view error;
  bool help = false;
  bool version = false;
};
std::optional<int> AnswerCommandLine(const CommandLineAnswer& answer, std::FILE* out,
                                     std::FILE* err);

// The refusal of a command line of `program` that names more than one control file: names the
// first one too many. Empty for one or none.
std::string ExtraControlFileError(std::string_view program,
                                  const std::vector<std::string>& parameters);

// The line after a refused command line: "Try 'PROGRAM --help' for more information.\n".
std::string HelpHint(std::string_view program);

}  // namespace kx
