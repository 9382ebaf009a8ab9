// The game settings randomisers: six settings of the game settings file drawn anew in every run,
// each within the sysop's limits and under a switch of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/random.h"
#include "format/control_record.h"
#include "format/settings_record.h"
#include "run/run_context.h"

namespace kx {

// What a pass of the randomisers has to tell, in order.
struct RandomiserReport {
  std::vector<std::string> screen_lines;
  std::vector<std::string> log_lines;  // for the sysop log
};

// Runs every switched-on randomiser in table order on `record`: draws its value from `random`
// and stores it in its field; every other byte stays as it is. A randomiser whose upper limit
// is below its lower limit, or whose drawn value does not fit its field, changes nothing and is
// reported as skipped. With all switches off nothing is drawn and the report is empty.
RandomiserReport DrawSettings(const ControlRecord& control, RandomGenerator& random,
                              std::span<uint8_t, kSettingsRecordSize> record);

// Reads the game settings file (BbsPath + SettingsFileName), draws the settings, shows the
// screen lines and rewrites the file crash-safe with the new record and, after it, every byte
// the file held past its record. The sysop-log lines are written once the new file is in place.
// A missing file, or one shorter than the record, throws DosError and leaves it unchanged.
// REQUIRES: run.sysop_log is open.
void RunRandomisers(RunContext& run);

}  // namespace kx
