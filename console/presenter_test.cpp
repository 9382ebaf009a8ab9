/*
 * These tests drive a TextScreen whose listener is a HeldPresenter wrapped around a recorder, and
 * compare the exact list of calls that gets through. Nothing is recorded until Release or the
 * first bell; from then on calls pass straight through. The list is compared whole, so a missing,
 * extra or reordered call fails the test.
 */
#include "console/presenter.h"

#include <gtest/gtest.h>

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

struct Held {
  Held() : presenter(std::make_unique<RecordingPresenter>(calls)) {
    screen.SetListener(&presenter);
  }
  // Declared before the presenter because members are built in this order and the recorder keeps a
  // reference to the list.
  Calls calls;
  HeldPresenter presenter;
  TextScreen screen;
};

TEST(HeldPresenterTest, AGoodQuietRunShowsNothing) {
  Held held;
  held.screen.WriteLine("FOUND : KX.IBM");
  held.screen.ClearWindow();
  held.screen.Write("Changing");
  // Without a release even Finish is not passed on, hence the empty list.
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
  // The two held writes come out as one text and their change notices as a single "changed"; the
  // later WriteLine reports two, one from its inner Write and one of its own.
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

}  // namespace
}  // namespace kx
