// Presenters show the text screen model to the user. The plain and the held presenter are here;
// the one that draws on a terminal is the run tool's (run/terminfo_presenter.h).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/cp437_output.h"
#include "console/screen.h"

namespace kx {

class Presenter : public ScreenListener {
 public:
  // Leaves the terminal in its normal state; the drawn screen stays in place.
  virtual void Finish() = 0;
  // Does what the terminal asked for since the screen last changed, such as drawing the whole
  // screen again after a resize; for a program that waits with nothing to draw.
  virtual void Poll() {}
};

// Prints every text written to the screen, in order, as UTF-8 (as ASCII look-alikes on a
// terminal whose character set is not UTF-8): a line feed ends an output line, text without one
// continues it, bells are left out. No escape code is printed.
class PlainPresenter final : public Presenter {
 public:
  explicit PlainPresenter(std::FILE* out) : out_(out), form_(TextFormFor(out)) {}
  void OnText(std::string_view cp437) override;
  void OnLineEnd() override;
  void Finish() override;

 private:
  std::FILE* out_;
  TextForm form_;
};

// Holds back what the screen shows until Release() or the first bell, then shows it all on
// `inner` and passes everything on from then on. Finish() without a release shows nothing: a
// quiet run that went well leaves standard output empty, while one that fails, refuses or
// rings its alert bell still shows every line.
class HeldPresenter final : public Presenter {
 public:
  explicit HeldPresenter(std::unique_ptr<Presenter> inner) : inner_(std::move(inner)) {}
  void OnText(std::string_view cp437) override;
  void OnLineEnd() override;
  void OnBell() override;
  void OnClear() override;
  void OnChanged() override;
  void Finish() override;
  void Poll() override;

  // Shows what was held back; from then on every change is passed on at once.
  void Release();
  bool released() const { return released_; }

 private:
  enum class Kind { kText, kLineEnd, kClear };
  struct Event {
    Kind kind;
    std::string text;
  };

  std::unique_ptr<Presenter> inner_;
  std::vector<Event> held_;
  bool changed_ = false;
  bool released_ = false;
};

}  // namespace kx
