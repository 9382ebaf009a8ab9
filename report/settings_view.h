// The six settings of the game settings file that the randomisers draw, as the reports show
// them: each with its value, its switch and its limits in the control record.
#pragma once

#include <string>
#include <vector>

#include "format/control_record.h"
#include "format/settings_record.h"

namespace kx {

struct SettingView {
  std::string name;
  std::string randomiser;  // the editor's names of its switch and limits
  std::string low_label;
  std::string high_label;
  int offset = 0;
  int value = 0;
  bool switched_on = false;
  int low = 0;
  int high = 0;
};

// The six settings the randomisers draw, in their order, with their switches and limits.
std::vector<SettingView> DescribeSettings(const SettingsRecord& record,
                                          const ControlRecord& control);

}  // namespace kx
