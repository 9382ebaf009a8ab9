/*
 * Puts a noting handler on two signals, raises both, and checks that their earlier dispositions
 * return when the guard goes.
 */
#include "console/caught_signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kx {
namespace {

volatile std::sig_atomic_t g_caught = 0;
void Note(int signal_number) { g_caught = signal_number; }

struct sigaction Current(int signal_number) {
  struct sigaction action {};
  sigaction(signal_number, nullptr, &action);
  return action;
}

TEST(CaughtSignalsTest, HandlersLastAsLongAsTheGuardAndLetWaitsReturn) {
  ::signal(SIGUSR1, SIG_IGN);
  ::signal(SIGUSR2, SIG_DFL);
  {
    CaughtSignals caught({{SIGUSR1, Note}, {SIGUSR2, Note}});
    EXPECT_EQ(Current(SIGUSR1).sa_flags & SA_RESTART, 0);  // a waiting poll returns
    g_caught = 0;
    ::raise(SIGUSR2);
    // raise returns only after the handler has run in this thread, so the note can be checked at
    // once.
    EXPECT_EQ(g_caught, SIGUSR2);
    ::raise(SIGUSR1);
    // Caught although it was ignored before, since the default is kReplace.
    EXPECT_EQ(g_caught, SIGUSR1);
  }
  EXPECT_EQ(Current(SIGUSR1).sa_handler, SIG_IGN);
  EXPECT_EQ(Current(SIGUSR2).sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace kx
