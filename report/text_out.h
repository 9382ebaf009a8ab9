// The plain-text layout of the reports, kxcheck's and the dry run's: sections under a heading,
// "label  value" fields in one column, lines wrapped to fit a terminal of 80 columns, and long
// lists cut short with a line that sums up the rest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace kx {

// How many entries a text list shows before it sums up the rest.
constexpr size_t kShownLines = 20;
// Findings are wrapped to fit a terminal of 80 columns.
constexpr size_t kWidth = 79;

class TextOut {
 public:
  void Heading(std::string_view title) {
    if (!text_.empty()) text_ += '\n';
    text_ += title;
    text_ += '\n';
  }
  // "  label ....... value", the values in one column.
  void Field(std::string_view label, std::string_view value) {
    std::string line = "  " + std::string(label);
    line.resize(std::max<size_t>(line.size() + 1, 30), ' ');
    text_ += line + std::string(value) + '\n';
  }
  void Line(std::string_view line) {
    text_ += "  ";
    text_ += line;
    text_ += '\n';
  }
  // `text` after `lead`, wrapped at the screen's width; later lines indented under the text.
  void Wrapped(std::string_view lead, std::string_view text) {
    const std::string indent(2 + lead.size(), ' ');
    std::string line = "  " + std::string(lead);
    size_t length = 0;  // characters of text on this line
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(' ', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view word = text.substr(start, end - start);
      if (length > 0 && indent.size() + length + 1 + word.size() > kWidth) {
        text_ += line + '\n';
        line = indent;
        length = 0;
      }
      if (length > 0) {
        line += ' ';
        ++length;
      }
      line += word;
      length += word.size();
      start = end + 1;
    }
    text_ += line + '\n';
  }
  // The line that sums up what a list of `total` entries did not show of them past `shown`.
  void More(size_t total, size_t shown = kShownLines) {
    if (total > shown) Line("... and " + std::to_string(total - shown) + " more");
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace kx
