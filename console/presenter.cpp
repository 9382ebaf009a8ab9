#include "console/presenter.h"

#include "console/cp437_output.h"

namespace kx {

void PlainPresenter::OnText(std::string_view cp437) {
  const std::string text = Cp437ForStream(cp437, form_);
  std::fwrite(text.data(), 1, text.size(), out_);
}

void PlainPresenter::OnLineEnd() {
  std::fputc('\n', out_);
  std::fflush(out_);
}

void PlainPresenter::Finish() { std::fflush(out_); }

void HeldPresenter::OnText(std::string_view cp437) {
  if (released_) return inner_->OnText(cp437);
  // Consecutive texts make one event, so that a long run holds one event per line.
  if (!held_.empty() && held_.back().kind == Kind::kText) {
    held_.back().text += cp437;
  } else {
    held_.push_back({Kind::kText, std::string(cp437)});
  }
}

void HeldPresenter::OnLineEnd() {
  if (released_) return inner_->OnLineEnd();
  held_.push_back({Kind::kLineEnd, {}});
}

void HeldPresenter::OnBell() {
  Release();
  inner_->OnBell();
}

void HeldPresenter::OnClear() {
  if (released_) return inner_->OnClear();
  held_.push_back({Kind::kClear, {}});
}

void HeldPresenter::OnChanged() {
  if (released_) return inner_->OnChanged();
  // A change draws the model as it is then; shown late, every held change would draw the same
  // final model, so one at the end of the release stands for them all.
  changed_ = true;
}

void HeldPresenter::Finish() {
  if (released_) inner_->Finish();
}

void HeldPresenter::Poll() {
  if (released_) inner_->Poll();
}

void HeldPresenter::Release() {
  if (released_) return;
  released_ = true;
  for (const Event& event : held_) {
    switch (event.kind) {
      case Kind::kText:
        inner_->OnText(event.text);
        break;
      case Kind::kLineEnd:
        inner_->OnLineEnd();
        break;
      case Kind::kClear:
        inner_->OnClear();
        break;
    }
  }
  if (changed_) inner_->OnChanged();
  held_.clear();
  held_.shrink_to_fit();
}

}  // namespace kx
