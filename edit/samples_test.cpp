// The screen file and help file that ship with the editor.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "edit/editor_test_fixture.h"
#include "edit/field_table.h"
#include "files/text_file.h"

namespace kx::test {
namespace {

std::vector<std::string> Lines(const std::string& path) {
  TextReader reader(RealFileSystem(), path);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  return lines;
}

std::string Sample(const char* name) { return SourceDir() + "/samples/" + name; }

TEST(SampleFilesTest, ScreenFileFitsWithoutScrollingAndLinesEndInCrLf) {
  const std::string raw = ReadFile(Sample("KXEDIT.IBM"));
  const std::vector<std::string> lines = Lines(Sample("KXEDIT.IBM"));
  EXPECT_LE(lines.size(), 24u);
  for (const std::string& line : lines) EXPECT_LT(line.size(), 80u) << line;
  size_t crlf = 0;
  for (size_t at = raw.find("\r\n"); at != std::string::npos; at = raw.find("\r\n", at + 2)) {
    ++crlf;
  }
  // Equal counts mean that the last line has its CR LF too.
  EXPECT_EQ(crlf, lines.size());
  // A bare LF ahead of the first pair fails here, as does a file without any LF: npos + 1 wraps to
  // 0.
  EXPECT_EQ(raw.find('\n'), raw.find("\r\n") + 1);
}

TEST(SampleFilesTest, HelpFileHasOneShortSectionPerField) {
  const std::vector<std::string> lines = Lines(Sample("KXEDIT.TXT"));
  std::vector<int> section_lines;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == '^') {
      section_lines.push_back(0);
    } else if (!section_lines.empty()) {
      ++section_lines.back();
      EXPECT_LE(line.size(), 74u) << line;  // from column 3 inside the help area
    }
  }
  ASSERT_EQ(section_lines.size(), 34u);
  // Each separator carries the number of its field, and every "field N" the texts name is one
  // of the 34, so that the help's numbers match the title row's "field N of 34".
  int separator = 0;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == '^') {
      EXPECT_EQ(line, "^ " + std::to_string(++separator));
    }
    for (size_t at = line.find("field"); at != std::string::npos; at = line.find("field", at + 1)) {
      size_t digits = line.find_first_not_of("s ", at + 5);
      if (digits == std::string::npos || digits == at + 5 || !std::isdigit(line[digits])) continue;
      const int n = std::stoi(line.substr(digits));
      EXPECT_TRUE(n >= 1 && n <= 34) << line;
    }
  }
  for (size_t k = 0; k < section_lines.size(); ++k) {
    EXPECT_GE(section_lines[k], 1) << "section " << k + 1;
    EXPECT_LE(section_lines[k], 12) << "section " << k + 1;
  }
}

// The help of the upper limits said the randomiser may draw them; the run never does.
TEST(SampleFilesTest, TheHelpOfEachUpperLimitSaysItIsNeverDrawn) {
  std::vector<std::string> sections;
  for (const std::string& line : Lines(Sample("KXEDIT.TXT"))) {
    if (!line.empty() && line[0] == '^') {
      sections.emplace_back();
    } else if (!sections.empty()) {
      sections.back() += line + " ";
    }
  }
  ASSERT_EQ(sections.size(), 34u);
  for (const auto& [lower, upper] : kLimitPairs) {
    const std::string& help = sections[upper - 1];
    EXPECT_NE(help.find("up to one below"), std::string::npos) << "field " << upper << ": " << help;
    EXPECT_NE(help.find("never this value"), std::string::npos)
        << "field " << upper << ": " << help;
    EXPECT_EQ(sections[lower - 1].find("up to one below"), std::string::npos) << lower;
  }
}

class SampleScreenTest : public EditorFixture {};

TEST_F(SampleScreenTest, EveryFieldIsDrawnInsideTheFrame) {
  WriteFile("KXEDIT.IBM", ReadFile(Sample("KXEDIT.IBM")));
  WriteFile("KXEDIT.TXT", ReadFile(Sample("KXEDIT.TXT")));
  for (int i = 1; i < 34; ++i) script().Extended(kScanDown);
  script().Plain(kKeyEsc);
  Run();
  const TextScreen background = [] {
    TextScreen s;
    for (const std::string& line : Lines("KXEDIT.IBM")) s.WriteLine(line);
    return s;
  }();
  for (int n = 0; n < 34; ++n) {
    SCOPED_TRACE(n + 1);
    const TextScreen& s = keys.before.at(n);
    EXPECT_EQ(s.RowText(6).substr(2, fields.field(n + 1).label.size()), fields.field(n + 1).label)
        << "the help section starts with the field's name";
    // The field's place, at the right of the title row, inside the frame.
    const std::string position = " field " + std::to_string(n + 1) + " of 34 ";
    EXPECT_EQ(s.RowText(1).substr(78 - position.size(), position.size()), position);
    EXPECT_EQ(s.At(62, 1).ch, background.At(62, 1).ch);
    for (int row = 1; row <= TextScreen::kRows; ++row) {
      for (int column : {1, 34, 77, 78, 79, 80}) {
        if (column == 34 && row >= 6 && row <= 17) continue;  // inside the help area
        if (row == 1 && (column == 77 || column == 78)) continue;  // the field's place
        EXPECT_EQ(s.At(column, row).ch, background.At(column, row).ch) << column << "," << row;
      }
    }
  }
}

}  // namespace
}  // namespace kx::test
