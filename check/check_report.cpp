#include "check/check_report.h"

#include <array>

#include "common/bytes.h"

namespace kx {
namespace {

struct SettingField {
  const char* name;
  int offset;
  bool wide;  // 16 bits; the others are one unsigned byte
  uint8_t ControlRecord::*on;
  int16_t ControlRecord::*low;
  int16_t ControlRecord::*high;
};

// In the order in which the randomisers run.
constexpr std::array<SettingField, 6> kSettingFields = {{
    {"Number of turns", 14, true, &ControlRecord::TurnsOn, &ControlRecord::TurnsLow,
     &ControlRecord::TurnsHigh},
    {"Colonist regeneration", 31, true, &ControlRecord::ColonistOn, &ControlRecord::ColonistLow,
     &ControlRecord::ColonistHigh},
    {"Port regeneration", 116, false, &ControlRecord::PortRegenOn, &ControlRecord::PortRegenLow,
     &ControlRecord::PortRegenHigh},
    {"Planet density", 41, false, &ControlRecord::PlanetsOn, &ControlRecord::PlanetsLow,
     &ControlRecord::PlanetsHigh},
    {"Photon duration", 107, false, &ControlRecord::PhotonOn, &ControlRecord::PhotonLow,
     &ControlRecord::PhotonHigh},
    {"Nav-haz decay", 111, false, &ControlRecord::NavHazOn, &ControlRecord::NavHazLow,
     &ControlRecord::NavHazHigh},
}};

}  // namespace

std::vector<SettingView> DescribeSettings(const SettingsRecord& record,
                                          const ControlRecord& control) {
  std::vector<SettingView> settings;
  for (const SettingField& field : kSettingFields) {
    SettingView view;
    view.name = field.name;
    view.offset = field.offset;
    view.value = field.wide ? Get16(record.data() + field.offset) : record[field.offset];
    view.switched_on = control.*field.on != 0;
    view.low = control.*field.low;
    view.high = control.*field.high;
    settings.push_back(view);
  }
  return settings;
}

std::vector<std::string> Findings(const CheckReport& report) {
  const WarpAnalysis& w = report.warps;
  std::vector<std::string> findings;
  const auto count = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  if (w.sector_count < 1) findings.push_back("SectorCount is below 1");
  if (w.sectors_with_record < w.sector_count) {
    findings.push_back(count(static_cast<size_t>(w.sector_count - w.sectors_with_record),
                             "sector without its record", "sectors without their records"));
  }
  if (report.trailing_bytes != 0) findings.push_back("a partial record at the end");
  if (!w.out_of_range.empty()) {
    findings.push_back(count(w.out_of_range.size(), "warp out of range", "warps out of range"));
  }
  if (!w.unreachable.empty()) {
    findings.push_back(count(w.unreachable.size(), "sector not reachable from sector 1",
                             "sectors not reachable from sector 1"));
  }
  return findings;
}

bool IsSound(const CheckReport& report) { return Findings(report).empty(); }

int ExitCodeOf(const CheckReport& report) {
  if (!report.settings.error.empty()) return 1;
  return IsSound(report) ? 0 : 2;
}

std::string FormatRanges(const std::vector<int>& sectors) {
  std::string text;
  for (size_t i = 0; i < sectors.size();) {
    size_t j = i;
    while (j + 1 < sectors.size() && sectors[j + 1] == sectors[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(sectors[i]);
    if (j > i) {
      text += '-';
      text += std::to_string(sectors[j]);
    }
    i = j + 1;
  }
  return text;
}

}  // namespace kx
