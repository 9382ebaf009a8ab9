// The field table: what each of the editor's fields is (kind, input width, legal range,
// label) and which setting it shows and changes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "edit/settings.h"
#include "format/control_record.h"

namespace kx {

enum class FieldKind : int16_t { kText = 0, kNumber = 1, kOnOff = 2 };

struct FieldDescriptor {
  FieldKind kind;
  int16_t input_width;  // most characters the line editor takes, and its input area's width
  SettingRef setting;
  int16_t legal_from;  // inclusive range of a typed number; both 0 for the other kinds
  int16_t legal_to;
  std::string label;
};

class FieldTable {
 public:
  static constexpr int kCapacity = 100;

  // Adds a descriptor at the next position; the first field is number 1.
  // Throws std::length_error when the table is full.
  void AddField(FieldKind kind, int16_t input_width, int16_t legal_from, int16_t legal_to,
                SettingRef setting, std::string label);

  int16_t count() const { return static_cast<int16_t>(fields_.size()); }
  // REQUIRES: 1 <= number <= count().
  const FieldDescriptor& field(int number) const { return fields_[number - 1]; }

 private:
  std::vector<FieldDescriptor> fields_;
};

// The editor's 34 fields, in the order the field screen steps through them.
FieldTable BuildFieldTable();

// The randomisers' lower and upper limit fields, by field number, in pairs. The run skips a
// randomiser whose lower limit stands above its upper one; the editor stores such a pair and
// says so.
inline constexpr std::pair<int, int> kLimitPairs[] = {{16, 17}, {21, 22}, {24, 25},
                                                      {27, 28}, {30, 31}, {33, 34}};

// The value as the field line shows it: the text, the number in decimal, or "ON" / "OFF".
std::string FieldValueText(const ControlImage& settings, const FieldDescriptor& field);

}  // namespace kx
