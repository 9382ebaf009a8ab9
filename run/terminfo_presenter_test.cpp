#include "run/terminfo_presenter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace kx {
namespace {

// Everything a terminfo presenter wrote for TERM=`term` while `show` drew on its screen.
template <class Show>
std::string TerminalOutput(const char* term, Show show) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe2(pipe_fds, O_NONBLOCK), 0);
  ::setenv("TERM", term, 1);
  std::string out;
  {
    TextScreen screen;
    auto presenter = MakeTerminfoPresenter(screen, pipe_fds[1]);
    EXPECT_NE(presenter, nullptr) << term;
    if (presenter == nullptr) return out;
    screen.SetListener(presenter.get());
    show(screen);
    presenter->Finish();
  }
  ::close(pipe_fds[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(pipe_fds[0]);
  return out;
}

TEST(TerminfoPresenterTest, PaddingNeverReachesTheTerminalAndBellsFollowTheirText) {
  for (const char* term : {"vt100", "xterm-256color"}) {
    // The bell was written at once, while the text it follows waited for the next refresh.
    const std::string out = TerminalOutput(term, [](TextScreen& screen) {
      screen.WriteLine("Starting");
      screen.ClearWindow();
      screen.WriteLine("INTEGRITY FAILURE\a\a");
    });
    EXPECT_EQ(out.find("$<"), std::string::npos) << term;
    const size_t text = out.find("FAILURE");
    ASSERT_NE(text, std::string::npos) << term;
    ASSERT_NE(out.find('\a'), std::string::npos) << term;
    EXPECT_GT(out.find('\a'), text) << term;
  }
}

// Text from a file that looks like padding is text, shown as it is.
TEST(TerminfoPresenterTest, TextThatLooksLikePaddingIsShown) {
  const std::string out = TerminalOutput("vt100", [](TextScreen& screen) {
    screen.WriteLine("a$<5>b");
    screen.ClearWindow();
    screen.WriteLine("c$<50>d");
  });
  EXPECT_NE(out.find("a$<5>b"), std::string::npos);
  EXPECT_NE(out.find("c$<50>d"), std::string::npos);
}

// White on blue as each kind of terminal gets it: a bright colour of its own where it has 16
// colours, the base colour in bold where it has 8, no colour where it has none.
TEST(TerminfoPresenterTest, BrightColoursAreBoldOnlyOnTerminalsOfEightColours) {
  struct Case {
    const char* term;
    const char* colours;  // from the end of sgr0; empty: no colour is set at all
  };
  const Case cases[] = {
      {"xterm-256color", "\x1b[m\x1b[97m\x1b[44m"},
      {"linux", "\x1b[m\x0f\x1b[1m\x1b[37m\x1b[44m"},
      {"vt100", ""},
  };
  for (const Case& c : cases) {
    const std::string out = TerminalOutput(c.term, [](TextScreen& screen) {
      screen.SetTextColour(kWhite);
      screen.SetTextBackground(kBlue);
      screen.ClearWindow();
      screen.Write("x");
    });
    if (*c.colours == '\0') {
      EXPECT_EQ(out.find("44m"), std::string::npos) << c.term;
    } else {
      EXPECT_NE(out.find(std::string(c.colours) + "x"), std::string::npos) << c.term;
    }
  }
}

}  // namespace
}  // namespace kx
