// kxedit --print and --set: the lines printed for any control image set back into a copy of it
// give its bytes (a length byte beyond its field's room comes back cut to the room); the printed
// lines hold no control byte; any assignments either change the image or refuse and leave it
// exactly as it was. The input is the 430 bytes of the image, then assignments, one a line.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "edit/control_script.h"
#include "edit/field_table.h"
#include "format/control_record.h"

namespace {

// The image as it prints: every text's length byte at most its field's room.
kx::ControlImage CutLengths(kx::ControlImage image) {
  for (const kx::ControlField& field : kx::kControlFields) {
    if (field.kind() != kx::ControlFieldKind::kText) continue;
    const auto room = static_cast<uint8_t>(field.width - 1);
    image[field.offset] = std::min(image[field.offset], room);
  }
  return image;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

void CheckRoundTrip(const kx::FieldTable& fields, const kx::ControlImage& image) {
  const std::string printed = kx::PrintSettings(image);
  for (const char c : printed) {
    if (static_cast<unsigned char>(c) < 32 && c != '\n') std::abort();
  }
  kx::ControlImage copy = image;
  if (!kx::SetSettings(copy, fields, Lines(printed)).empty()) std::abort();
  if (copy != CutLengths(image)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kx::FieldTable fields = kx::BuildFieldTable();
  kx::ControlImage image{};
  std::memcpy(image.data(), data, std::min(size, image.size()));
  CheckRoundTrip(fields, image);

  if (size <= image.size()) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + image.size(), size - image.size());
  kx::ControlImage changed = image;
  const std::string refusal = kx::SetSettings(changed, fields, Lines(text));
  if (!refusal.empty()) {
    if (changed != image || refusal.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  CheckRoundTrip(fields, changed);
  return 0;
}
