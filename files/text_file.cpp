#include "files/text_file.h"

#include <algorithm>
#include <vector>

namespace kx {

TextReader::TextReader(FileSystem& files, const std::string& path)
    : file_(DosFile::OpenRead(files, path)) {}

int TextReader::PeekByte() {
  if (position_ == filled_) {
    if (ended_) return -1;
    filled_ = file_.Read(buffer_.data(), buffer_.size());
    position_ = 0;
    if (filled_ == 0) {
      ended_ = true;
      return -1;
    }
  }
  return static_cast<unsigned char>(buffer_[position_]);
}

int TextReader::NextByte() {
  const int byte = PeekByte();
  if (byte >= 0) ++position_;
  return byte;
}

bool TextReader::ReadLine(std::string& line) {
  line.clear();
  int byte = PeekByte();
  if (byte < 0 || byte == kCtrlZ) return false;
  while (true) {
    byte = PeekByte();
    if (byte < 0 || byte == kCtrlZ) return true;  // the text ends; the Ctrl-Z stays unread
    NextByte();
    if (byte == '\n') return true;
    if (byte == '\r') {
      if (PeekByte() == '\n') NextByte();
      return true;
    }
    if (line.size() < kMaxTextLine) line += static_cast<char>(byte);
  }
}

namespace {

// Where lines appended to the open log `file` begin: its end, or the first Ctrl-Z in its last 128
// bytes, which is cut off first so that new lines follow the text. `size` gets its size.
int64_t AppendPointOf(DosFile& file, int64_t& size) {
  size = file.Size();
  const int64_t tail_start = std::max<int64_t>(0, size - 128);
  std::vector<char> tail(static_cast<size_t>(size - tail_start));
  file.Seek(tail_start);
  file.ReadExact(tail.data(), tail.size());
  const auto mark = std::find(tail.begin(), tail.end(), kCtrlZ);
  return mark == tail.end() ? size : tail_start + (mark - tail.begin());
}

}  // namespace

TextLog TextLog::OpenAppend(FileSystem& files, const std::string& path) {
  // Opened for appending, so that each line lands after whatever another program (the game,
  // the other log of this run under the same name) has added meanwhile.
  DosFile file = DosFile::OpenAppend(files, path);
  int64_t size = 0;
  const int64_t end = AppendPointOf(file, size);
  if (end != size) file.Truncate(end);
  return TextLog(std::move(file), size, end);
}

int64_t LogAppendPoint(FileSystem& files, const std::string& path, int64_t& size) {
  DosFile file = DosFile::OpenRead(files, path);
  const int64_t end = AppendPointOf(file, size);
  file.Close();
  return end;
}

void TextLog::Write(std::string_view bytes) { file_.Write(bytes.data(), bytes.size()); }

void TextLog::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  file_.Write(line.data(), line.size());
}

void TextLog::Close() {
  file_.Sync();
  file_.Close();
}

}  // namespace kx
