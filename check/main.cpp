// kxcheck: a health report of the game's universe and what the last run changed in it.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "check/check_run.h"
#include "common/dos_error.h"
#include "common/std_streams.h"

int main(int argc, char** argv) {
  kx::OpenClosedStandardStreams();
  const std::vector<std::string> parameters(argv + 1, argv + argc);
  try {
    return kx::RunCheck(parameters, stdout, stderr);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kxcheck: out of memory\n");
    return 1;
  }
}
