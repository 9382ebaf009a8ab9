// kxcheck: a health report of the game's universe and what the last run changed in it.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "check/check_command_line.h"
#include "check/check_run.h"
#include "console/option_parser.h"
#include "console/std_streams.h"
#include "files/file_system.h"

int main(int argc, char** argv) {
  kx::OpenClosedStandardStreams();
  const kx::CheckCommandLine command =
      kx::ParseCheckCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  const std::string usage = kx::CheckUsage();
  if (const auto code = kx::AnswerCommandLine(
          {"kxcheck", usage, command.error, command.options.help, command.options.version}, stdout,
          stderr)) {
    return *code;
  }
  int code = 1;
  try {
    code = kx::RunCheck(kx::RealFileSystem(), command.options, command.parameters, stdout, stderr);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kxcheck: out of memory\n");
    return 1;
  }
  // Without a control file the report says so in its own words; the way to the usage follows.
  if (command.parameters.empty()) {
    std::fflush(stdout);
    std::fputs(kx::HelpHint("kxcheck").c_str(), stderr);
  }
  return code;
}
