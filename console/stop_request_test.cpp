#include "console/stop_request.h"

#include <gtest/gtest.h>
#include <time.h>

#include <csignal>

namespace kx {
namespace {

void Sleep(long milliseconds) {
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&wait, &wait) != 0) {
  }
}

struct Pair {
  int first;
  int second;
};

// A closed window's session sends SIGHUP twice, or SIGHUP with SIGTERM, within milliseconds:
// one stop, not the second signal that ends the run at once.
TEST(StopSignalsTest, SignalsOfOneClosingSessionAreOneStop) {
  for (const Pair pair : {Pair{SIGHUP, SIGHUP}, Pair{SIGHUP, SIGTERM}, Pair{SIGTERM, SIGHUP}}) {
    ForgetStopRequest();
    StopSignals signals;
    ::raise(pair.first);
    ::raise(pair.second);
    ::raise(SIGHUP);  // and the kernel's own, as the shell ends
    EXPECT_EQ(StopRequested(), pair.first) << SignalName(pair.first);
  }
  ForgetStopRequest();
}

// The rest of a closing session's signals may come once the stop was handled and the run's
// handlers are gone, while the program ends under the terminal's own (ResetTerminalAndDie):
// it still ends as the first signal asked, not killed by the second.
TEST(StopSignalsDeathTest, TheRestOfAClosingSessionAfterTheStopLetsTheProgramEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ForgetStopRequest();
        CaughtSignals terminal({{SIGHUP, ResetTerminalAndDie}, {SIGTERM, ResetTerminalAndDie}});
        {
          StopSignals signals;
          ::raise(SIGHUP);
        }
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        std::_Exit(StopRequested());
      },
      testing::ExitedWithCode(SIGHUP), "");
}

// A second signal the sysop means ends the program at once: another kind of signal, or the
// same one later.
TEST(StopSignalsDeathTest, ADeliberateSecondSignalEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Pair pair : {Pair{SIGINT, SIGINT}, Pair{SIGHUP, SIGINT}, Pair{SIGTERM, SIGTERM}}) {
    EXPECT_EXIT(
        {
          StopSignals signals;
          ::raise(pair.first);
          ::raise(pair.second);
          std::_Exit(0);
        },
        testing::KilledBySignal(pair.second), "")
        << SignalName(pair.first) << " then " << SignalName(pair.second);
  }
  EXPECT_EXIT(
      {
        StopSignals signals;
        ::raise(SIGHUP);
        Sleep(700);
        ::raise(SIGHUP);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGHUP), "");
}

}  // namespace
}  // namespace kx
