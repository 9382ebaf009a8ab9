// DOS text files: lines read up to 255 characters with CR LF, LF or CR as the line end and
// Ctrl-Z as the end of the text; logs appended line by line with CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/dos_file.h"

namespace kx {

constexpr size_t kMaxTextLine = 255;
constexpr char kCtrlZ = 26;

// Reads a text file opened for reading only.
class TextReader {
 public:
  TextReader(FileSystem& files, const std::string& path);

  // Reads the next line into `line` (its end not included). A longer line is cut to 255
  // characters and the rest of it skipped. Returns false at the end of the file or at a Ctrl-Z,
  // when no characters are left for a line.
  bool ReadLine(std::string& line);

  void Close() { file_.Close(); }

 private:
  // Next byte of the file, or -1 at its end.
  int NextByte();
  int PeekByte();

  DosFile file_;
  std::array<char, 4096> buffer_{};
  size_t position_ = 0;
  size_t filled_ = 0;
  bool ended_ = false;
};

// A text log opened for appending. Every line is written to the file at once, so a later stop
// of the program loses no line, and at its end as it is then, so that lines other programs
// append meanwhile are kept and two logs open on one file interleave.
class TextLog {
 public:
  // Opens an existing log for reading and writing. When the last 128 bytes of the file hold a
  // Ctrl-Z, the file is first cut at the first such byte, so new lines follow the text.
  static TextLog OpenAppend(FileSystem& files, const std::string& path);

  void WriteLine(std::string_view text);
  // Writes `bytes` as they are, line ends and all.
  void Write(std::string_view bytes);
  // The log's size as it was opened, and where the new lines begin (before a Ctrl-Z it cut).
  int64_t size_found() const { return size_found_; }
  int64_t cut() const { return cut_; }
  // Flushes the log to the disk and closes it: the lines are kept when the program says it is
  // done, whatever happens to the machine after that.
  void Close();
  const std::string& path() const { return file_.path(); }

 private:
  TextLog(DosFile file, int64_t size_found, int64_t cut)
      : file_(std::move(file)), size_found_(size_found), cut_(cut) {}
  DosFile file_;
  int64_t size_found_ = 0;
  int64_t cut_ = 0;
};

// Where TextLog::OpenAppend would begin the lines it appends to the log at `path` (its end, or
// the first Ctrl-Z in its last 128 bytes), found by reading it; `size` gets the log's size.
int64_t LogAppendPoint(FileSystem& files, const std::string& path, int64_t& size);

}  // namespace kx
