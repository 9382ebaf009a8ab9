// Presenters show the text screen model to the user: as plain lines when standard output is no
// terminal, or drawn on the terminal through terminfo.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "common/screen.h"

namespace kx {

class Presenter : public ScreenListener {
 public:
  // Leaves the terminal in its normal state; the drawn screen stays in place.
  virtual void Finish() = 0;
};

// Prints every text written to the screen, in order, as UTF-8: a line feed ends an output line,
// text without one continues it, bells are left out. No escape code is printed.
class PlainPresenter final : public Presenter {
 public:
  explicit PlainPresenter(std::FILE* out) : out_(out) {}
  void OnText(std::string_view cp437) override;
  void OnLineEnd() override;
  void Finish() override;

 private:
  std::FILE* out_;
};

// Draws on the terminal of `fd` through its terminfo entry. Until the program first clears a
// window it prints lines as the plain presenter does; from then on it keeps the terminal equal
// to the model, writing only the cells that changed. Returns nullptr when the terminal has no
// usable entry, so that the caller can fall back to plain output.
std::unique_ptr<Presenter> MakeTerminfoPresenter(const TextScreen& screen, int fd);

// The presenter for the run tool's standard output.
std::unique_ptr<Presenter> MakeRunPresenter(const TextScreen& screen);

}  // namespace kx
