// The health report on any universe: warps of any value, any number of records against any
// SectorCount, the holes anywhere. Every form of the report is made without a crash, the text
// and the graph hold no control byte but line ends, and the JSON is one line.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "check/check_report.h"
#include "format/bytes.h"
#include "report/warp_changes.h"

namespace {

bool HasControlByte(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\n') || byte == 0x7F;
  });
}

}  // namespace

// Input: 2 bytes SectorCount, 2 bytes worm-hole sector, 2 bytes black-hole sector, 1 byte of
// switches, then 14 bytes (seven warp words) for each record; the earlier copy is the same
// records with every third one emptied.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 7;
  if (size < kHeader) return 0;
  kx::CheckReport report;
  report.control.SectorCount = kx::Get16(data);
  report.control.PermaWarpsOn = data[6] & 1;
  report.control.TurnsOn = data[6] & 2;
  report.control.TurnsLow = kx::Get16(data + 2);
  report.control.TurnsHigh = kx::Get16(data + 4);
  report.worm_hole.switched_on = (data[6] & 4) != 0;
  report.worm_hole.sector = kx::Get16(data + 2);
  report.black_hole.switched_on = (data[6] & 8) != 0;
  report.black_hole.data = kx::BlackHoleData{(data[6] >> 4) & 7, {kx::Get16(data + 4)}};
  report.trailing_bytes = (size - kHeader) % 14;
  for (size_t at = kHeader; at + 14 <= size; at += 14) {
    kx::WarpWords words;
    for (size_t w = 0; w < 7; ++w) words[w] = kx::Get16(data + at + 2 * w);
    report.records.push_back(words);
  }
  std::vector<kx::WarpList> lists;
  for (const kx::WarpWords& words : report.records) lists.push_back(kx::MapWarps(words));
  report.warps = kx::AnalyseWarps(lists, report.control.SectorCount);
  std::vector<kx::WarpWords> before = report.records;
  for (size_t k = 0; k < before.size(); k += 3) before[k] = {};
  report.before_holes = {"SECTTEMP.D8A", true, "", before.size(),
                         kx::CompareWarps(before, report.records)};
  report.before_permawarps = {"HVSTWSEC.D8A", false, "not present", 0, {}};
  report.control.WormHoleOn = report.worm_hole.switched_on;

  const std::string text = kx::RenderText(report);
  const std::string json = kx::RenderJson(report);
  const std::string dot = kx::RenderDot(report);
  if (HasControlByte(text) || HasControlByte(dot) || HasControlByte(json)) std::abort();
  if (json.find('\n') != json.size() - 1 || json.rfind("{\"schema_version\":1,", 0) != 0) {
    std::abort();
  }
  for (const kx::Finding& finding : kx::Findings(report)) {
    if (finding.code.empty() || !std::is_sorted(finding.sectors.begin(), finding.sectors.end())) {
      std::abort();
    }
  }
  return 0;
}
