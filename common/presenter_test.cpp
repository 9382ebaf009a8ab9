/*
 * Checks two presenters by what comes out of them. Behind the held one stands a recorder, so the
 * tests can compare whole call sequences: what is kept back, what a release replays and what then
 * passes straight through. For the terminfo one a pipe takes the terminal's place, and its bytes
 * are searched once the presenter is finished and destroyed.
 */
#include "common/presenter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace kx {
namespace {

// Records what reaches it, one word per call.
class RecordingPresenter final : public Presenter {
 public:
  explicit RecordingPresenter(std::vector<std::string>& calls) : calls_(calls) {}
  void OnText(std::string_view cp437) override { calls_.push_back("text " + std::string(cp437)); }
  void OnLineEnd() override { calls_.push_back("end"); }
  void OnBell() override { calls_.push_back("bell"); }
  void OnClear() override { calls_.push_back("clear"); }
  void OnChanged() override { calls_.push_back("changed"); }
  void Finish() override { calls_.push_back("finish"); }

 private:
  std::vector<std::string>& calls_;
};

using Calls = std::vector<std::string>;

// The recorder binds a reference to calls while presenter is being built, so calls must stay
// declared before presenter.
struct Held {
  Held() : presenter(std::make_unique<RecordingPresenter>(calls)) {
    screen.SetListener(&presenter);
  }
  Calls calls;
  HeldPresenter presenter;
  TextScreen screen;
};

TEST(HeldPresenterTest, AGoodQuietRunShowsNothing) {
  Held held;
  held.screen.WriteLine("FOUND : KX.IBM");
  held.screen.ClearWindow();
  held.screen.Write("Changing");
  // Neither a bell nor Release() came before this, so finishing drops the held calls, and the
  // recorder does not even see a finish.
  held.presenter.Finish();
  EXPECT_EQ(held.calls, Calls{});
}

TEST(HeldPresenterTest, ReleaseShowsEverythingInOrderAndThenPassesOn) {
  Held held;
  held.screen.Write("FOUND");
  held.screen.Write(" : X");
  held.screen.WriteLine("");
  held.screen.ClearWindow();
  held.presenter.Release();
  held.screen.WriteLine("DID NOT FIND :Y");
  held.presenter.Finish();
  // The two writes come back as one text, and the empty WriteLine adds only its end. The replay
  // closes with a single changed, while the live line after it gives one after its text and
  // another after its end.
  EXPECT_EQ(held.calls, (Calls{"text FOUND : X", "end", "clear", "changed", "text DID NOT FIND :Y",
                               "changed", "end", "changed", "finish"}));
}

TEST(HeldPresenterTest, TheFirstBellReleasesAfterTheTextItFollows) {
  Held held;
  held.screen.WriteLine("Boundary @ 1");
  held.screen.Write("FAILURE!\a\a");
  held.presenter.Finish();
  EXPECT_EQ(held.calls, (Calls{"text Boundary @ 1", "end", "text FAILURE!", "changed", "bell",
                               "bell", "changed", "finish"}));
}

// Everything a terminfo presenter wrote for TERM=`term` while `show` drew on its screen.
template <class Show>
std::string TerminalOutput(const char* term, Show show) {
  int pipe_fds[2];
  // Nothing is read until the drawing is over, so the output has to fit in the pipe; without
  // O_NONBLOCK a full pipe would hang the test.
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
  // The first line goes out before any clear, as plain text, and the second is drawn as cells, so
  // both ways of writing are covered.
  const std::string out = TerminalOutput("vt100", [](TextScreen& screen) {
    screen.WriteLine("a$<5>b");
    screen.ClearWindow();
    screen.WriteLine("c$<50>d");
  });
  EXPECT_NE(out.find("a$<5>b"), std::string::npos);
  EXPECT_NE(out.find("c$<50>d"), std::string::npos);
}

}  // namespace
}  // namespace kx
