/*
 * The code converts a control image to NAME=VALUE lines and applies such assignments to an image.
 * PrintSettings and SetSettings both work from kControlFields, and a field's kind decides how its
 * bytes are written and read. SetField handles ordinary values, while SetUnused handles the bytes
 * behind a text and runs after all texts are in place. Refusals travel back as message texts, with
 * an empty one meaning success. The image is replaced only once every assignment has been
 * accepted.
 */
#include "edit/control_script.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "console/option_parser.h"
#include "edit/settings.h"
#include "format/cp437.h"

namespace kx {
namespace {

// The glyph of byte 0 is a blank, which would come back as byte 32; it is printed as the
// symbol for null instead.
constexpr char32_t kNullSymbol = U'\u2400';
// Added to a text field's name, this addresses the bytes of its slot behind the text, as
// hexadecimal digits.
constexpr std::string_view kUnusedSuffix = ".Unused";

const ControlField* FindField(std::string_view name) {
  for (const ControlField& field : kControlFields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

// Links a control field to its editor descriptor by their shared offset; descriptor numbers start
// at 1. Text and number fields need a match, because SetField takes their limits from it, while
// flags and reserved bytes do without.
const FieldDescriptor* DescriptorAt(const FieldTable& fields, uint16_t offset) {
  for (int number = 1; number <= fields.count(); ++number) {
    if (fields.field(number).setting.offset == offset) return &fields.field(number);
  }
  return nullptr;
}

std::string Hex(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

// Up to `room` bytes written in hexadecimal (either case); nothing for an odd count of digits,
// a character that is no digit, or more bytes than `room`.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text, size_t room) {
  // An empty text passes and gives no bytes, so an assignment with nothing after the equals sign
  // zeroes the field.
  if (text.size() % 2 != 0 || text.size() / 2 > room) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    uint8_t byte = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
    // from_chars succeeds on a leading digit alone, so the end must be checked too: "1G" stops
    // after one character and is refused.
    if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
    bytes.push_back(byte);
  }
  return bytes;
}

// The text's characters in code page 437, or the reason there are none: it is no valid UTF-8,
// or holds a character that code page 437 lacks (control characters among them).
struct Cp437Text {
  std::string bytes;
  // Decides success: empty bytes with no refusal are a valid empty text.
  std::string refusal;
};

Cp437Text Utf8ToCp437(std::string_view text) {
  Cp437Text result;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // The lead byte's top bits give the length: 110 means two bytes and 1110 three. A stray
    // continuation byte or a four-byte lead gives 0 and is refused.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 0;
    if (length == 0 || i + length > text.size()) return {{}, "is no valid UTF-8"};
    // Keeps the lead byte's payload bits; each continuation byte then adds six. E2 90 80 gives 2,
    // then 0x90, then 0x2400, the symbol for null.
    char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next >> 6) != 2) return {{}, "is no valid UTF-8"};
      cp = (cp << 6) | (next & 0x3F);
    }
    // Code page 437 has nothing past U+FFFF, so four-byte forms are refused with the others.
    if ((length == 2 && cp < 0x80) || (length == 3 && cp < 0x800)) {
      // Refuses characters written longer than needed: C0 AF would otherwise decode to 0x2F, a
      // plain slash.
      return {{}, "is no valid UTF-8"};
    }
    // Reverses PrintText's substitution, so a printed null symbol becomes byte 0 again.
    const std::optional<uint8_t> byte = cp == kNullSymbol ? uint8_t{0} : UnicodeToCp437(cp);
    if (!byte) {
      std::string shown;
      AppendUtf8(shown, cp);
      return {{}, "holds '" + PrintableName(shown) + "', which code page 437 does not have"};
    }
    result.bytes += static_cast<char>(*byte);
    i += length;
  }
  return result;
}

std::string PrintText(std::string_view text, TextForm form) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (form == TextForm::kAsciiLookAlike && (byte < 32 || byte >= 127)) {
      out += Cp437FallbackGlyph(byte).ascii;
    } else {
      AppendUtf8(out, byte == 0 ? kNullSymbol : Cp437ToUnicode(byte));
    }
  }
  return out;
}

std::optional<long> ParseDecimal(std::string_view text) {
  // from_chars accepts a minus sign but no plus, so one plus is removed first.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Covers an empty text or a lone plus, a value too large for long, and trailing characters as in
  // "5x".
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Lowers only A to Z, whatever the locale.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return lower;
}

// Joined piece by piece: GCC -O3 sees an overlap in "'" + text.
std::string Quoted(std::string_view text) {
  return option_parser_detail::Join({"'", PrintableName(text), "'"});
}

// Sets one field of `settings` to `value`; `loaded` is what the field held before the command.
// Returns the refusal, or an empty text.
std::string SetField(ControlImage& settings, const ControlImage& loaded, const ControlField& field,
                     const FieldDescriptor* descriptor, std::string_view value) {
  const std::string name(field.name);
  uint8_t* slot = settings.data() + field.offset;
  switch (field.kind()) {
    case ControlFieldKind::kText: {
      const Cp437Text text = Utf8ToCp437(value);
      if (!text.refusal.empty()) return name + ": " + Quoted(value) + " " + text.refusal;
      // A text equal to the loaded one skips the length and control byte checks, so a printed
      // value can be set again even where the editor would not accept it. The comparison uses the
      // image from before the command, so earlier assignments do not affect it.
      const bool held = text.bytes == GetText(loaded, {field.offset, field.width});
      if (!held && text.bytes.size() > static_cast<size_t>(descriptor->input_width)) {
        return name + " takes at most " + std::to_string(descriptor->input_width) +
               " characters, and " + Quoted(value) + " has " + std::to_string(text.bytes.size());
      }
      // The line editor ignores the codes 0 to 31, so no typed text holds those bytes.
      if (!held && std::any_of(text.bytes.begin(), text.bytes.end(),
                               [](char c) { return static_cast<uint8_t>(c) < 32; })) {
        return name + ": " + Quoted(value) +
               " holds the glyph of a control byte (0 to 31), which the editor does not take";
      }
      // The slot is a length byte, the characters, then zeros: "KX" in five bytes becomes 02 4B 58
      // 00 00. It must therefore be at least one byte wider than the input width. The fill also
      // wipes the bytes behind the old text, which is why SetSettings applies their values
      // afterwards.
      std::fill_n(slot, field.width, uint8_t{0});
      slot[0] = static_cast<uint8_t>(text.bytes.size());
      std::copy(text.bytes.begin(), text.bytes.end(), slot + 1);
      return {};
    }
    case ControlFieldKind::kFlag: {
      const std::string word = Lower(value);
      if (word == "on" || word == "1" || word == "off" || word == "0") {
        slot[0] = word == "on" || word == "1" ? 1 : 0;
        return {};
      }
      // A loaded flag byte of 7 is printed as 7, so that same number is accepted here; any other
      // number is refused.
      if (const std::optional<long> byte = ParseDecimal(value);
          byte && *byte == loaded[field.offset]) {
        return {};
      }
      return name + " takes on or off, not " + Quoted(value);
    }
    case ControlFieldKind::kNumber: {
      const SettingRef ref{field.offset, field.width};
      // What --print shows of the stored value sets it again, also one the editor would refuse.
      if (value == std::to_string(GetNumber(loaded, ref))) {
        SetNumber(settings, ref, GetNumber(loaded, ref));
        return {};
      }
      const std::string range = "a number from " + std::to_string(descriptor->legal_from) + " to " +
                                std::to_string(descriptor->legal_to);
      // The editor's number field takes digits only, as many as its input width; a legal value
      // written without leading zeros is taken too where it has more (100 in a field of two).
      const size_t most = std::max(static_cast<size_t>(descriptor->input_width),
                                   std::to_string(descriptor->legal_to).size());
      // Must come before ParseDecimal, which would let a sign through.
      if (value.empty() ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return name + " takes " + range + " in digits only, as the editor does, not " +
               Quoted(value);
      }
      if (value.size() > most) {
        return name + " takes " + range + " in at most " + std::to_string(most) +
               " digits, as the editor does, not " + Quoted(value);
      }
      const std::optional<long> number = ParseDecimal(value);
      // The range is checked on the long, before narrowing to 16 bits, where 70000 would turn into
      // 4464. The legal limits must themselves fit in int16_t.
      if (!number || *number < descriptor->legal_from || *number > descriptor->legal_to) {
        return name + " takes " + range + ", not " + Quoted(value);
      }
      SetNumber(settings, ref, static_cast<int16_t>(*number));
      return {};
    }
    case ControlFieldKind::kReserved: {
      const std::optional<std::vector<uint8_t>> bytes = ParseHex(value, field.width);
      if (!bytes) {
        return name + " takes up to " + std::to_string(field.width) +
               " bytes in hexadecimal, not " + Quoted(value);
      }
      // Fewer bytes than the field holds are allowed and the rest become zero: AB in a field of
      // three gives AB 00 00.
      std::fill_n(slot, field.width, uint8_t{0});
      std::copy(bytes->begin(), bytes->end(), slot);
      return {};
    }
  }
  return {};
}

// Sets the bytes of a text's slot past the text, once the text itself is set.
std::string SetUnused(ControlImage& settings, const ControlField& field, std::string_view value) {
  uint8_t* slot = settings.data() + field.offset;
  // The length byte counts as used: a text of 5 in a slot of 21 uses 6 bytes and leaves room for
  // 15. The length is read from the image being changed, so a new text in the same command sets
  // the room.
  const size_t used = 1 + GetText(settings, {field.offset, field.width}).size();
  const size_t room = field.width - used;
  const std::optional<std::vector<uint8_t>> bytes = ParseHex(value, room);
  if (!bytes) {
    return std::string(field.name) + std::string(kUnusedSuffix) + " takes up to " +
           std::to_string(room) + " bytes in hexadecimal (the room past the text), not " +
           Quoted(value);
  }
  std::fill(slot + used, slot + field.width, uint8_t{0});
  std::copy(bytes->begin(), bytes->end(), slot + used);
  return {};
}

}  // namespace

// Writes one line per field in table order, with a second line for a text whose slot holds nonzero
// bytes behind it. Those bytes would otherwise be lost when the lines are applied to another
// image.
std::string PrintSettings(const ControlImage& settings, TextForm form) {
  std::string lines;
  for (const ControlField& field : kControlFields) {
    const uint8_t* slot = settings.data() + field.offset;
    std::string value;
    std::string unused;
    switch (field.kind()) {
      case ControlFieldKind::kText: {
        const std::string text = GetText(settings, {field.offset, field.width});
        value = PrintText(text, form);
        const uint8_t* rest = slot + 1 + text.size();
        if (std::any_of(rest, slot + field.width, [](uint8_t b) { return b != 0; })) {
          // The whole rest is printed, zeros included, so each byte keeps its position when set
          // again.
          unused = Hex(rest, static_cast<size_t>(slot + field.width - rest));
        }
        break;
      }
      case ControlFieldKind::kFlag:
        // A byte other than 0 or 1 is shown as its number instead of being passed off as on.
        value = slot[0] == 0 ? "off" : slot[0] == 1 ? "on" : std::to_string(slot[0]);
        break;
      case ControlFieldKind::kNumber:
        value = std::to_string(GetNumber(settings, {field.offset, field.width}));
        break;
      case ControlFieldKind::kReserved:
        value = Hex(slot, field.width);
        break;
    }
    lines += std::string(field.name) + "=" + value + "\n";
    if (!unused.empty()) {
      lines += std::string(field.name) + std::string(kUnusedSuffix) + "=" + unused + "\n";
    }
  }
  return lines;
}

std::string SetSettings(ControlImage& settings, const FieldTable& fields,
                        const std::vector<std::string>& assignments) {
  // Work goes into a copy, so a refusal halfway leaves the caller's image untouched; that image
  // also serves as the loaded state SetField compares with.
  ControlImage changed = settings;
  std::vector<std::pair<const ControlField*, std::string_view>> unused;
  for (const std::string& assignment : assignments) {
    // The first equals sign separates name from value, so a value may contain more of them.
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos) {
      return Quoted(assignment) + " is no NAME=VALUE (kxedit --print shows the fields)";
    }
    std::string_view name = std::string_view(assignment).substr(0, equals);
    const std::string_view value = std::string_view(assignment).substr(equals + 1);
    const bool is_unused = name.ends_with(kUnusedSuffix);
    if (is_unused) name.remove_suffix(kUnusedSuffix.size());
    const ControlField* field = FindField(name);
    // Only texts have bytes left over behind their value, so the suffix on another kind counts as
    // an unknown name.
    if (field == nullptr || (is_unused && field->kind() != ControlFieldKind::kText)) {
      return "no field is named " + Quoted(assignment.substr(0, equals)) +
             " (kxedit --print shows the fields)";
    }
    if (is_unused) {
      // Held back because setting the text zeroes its slot and decides how much room is left. This
      // way the two assignments may come in either order. The views point into `assignments`,
      // which outlives the list.
      unused.emplace_back(field, value);
      continue;
    }
    const std::string refusal =
        SetField(changed, settings, *field, DescriptorAt(fields, field->offset), value);
    if (!refusal.empty()) return refusal;
  }
  // Applied in the order given, so the last of several values for one field stands.
  for (const auto& [field, value] : unused) {
    if (std::string refusal = SetUnused(changed, *field, value); !refusal.empty()) return refusal;
  }
  settings = changed;
  return {};
}

// Looks at the name alone: a bad value, or the suffix on a field that is no text, still counts as
// an assignment and is left for SetSettings to refuse.
bool IsFieldAssignment(std::string_view argument) {
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return false;
  std::string_view name = argument.substr(0, equals);
  if (name.ends_with(kUnusedSuffix)) name.remove_suffix(kUnusedSuffix.size());
  return FindField(name) != nullptr;
}

// Collects the editor's numbers of the fields that the assignments name, with or without the
// suffix. Unknown names add nothing, and the set merges repeats.
std::set<int> NamedFields(const FieldTable& fields, const std::vector<std::string>& assignments) {
  std::set<int> named;
  for (const std::string& assignment : assignments) {
    // Without an equals sign find returns npos, and the minimum then takes the whole argument as
    // the name.
    std::string_view name =
        std::string_view(assignment).substr(0, std::min(assignment.find('='), assignment.size()));
    if (name.ends_with(kUnusedSuffix)) name.remove_suffix(kUnusedSuffix.size());
    const ControlField* field = FindField(name);
    for (int number = 1; field != nullptr && number <= fields.count(); ++number) {
      // Unlike DescriptorAt, this does not stop at the first match, so every number sharing the
      // offset is included.
      if (fields.field(number).setting.offset == field->offset) named.insert(number);
    }
  }
  return named;
}

}  // namespace kx
