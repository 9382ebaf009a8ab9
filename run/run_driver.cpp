#include "run/run_driver.h"

#include <optional>

#include "common/control_record.h"
#include "common/dos_error.h"
#include "common/dos_file.h"
#include "common/dos_path.h"
#include "common/text_file.h"
#include "run/black_hole.h"
#include "run/bulletin.h"
#include "run/control_file.h"
#include "run/duplicate_warps.h"
#include "run/preflight.h"
#include "run/randomisers.h"
#include "run/rewarp.h"
#include "run/run_context.h"
#include "run/warp_map.h"
#include "run/worm_hole.h"

namespace kx {
namespace {

constexpr int kReportedStop = 1;

// Tests the files the run needs, in order; the first missing one is reported on the screen
// and in "KX.ERR". Returns whether all were found.
bool CheckRequiredFiles(const ControlRecord& c, TextScreen& screen) {
  const std::string names[] = {
      c.BbsPath + c.SettingsFileName,
      "KX.IBM",
      "KXKORVEX.IBM",
      c.DataPath + c.SysopLogName,
      c.DataPath + c.UserLogName,
      c.BbsPath + c.SectorFileName,
  };
  for (const std::string& name : names) {
    if (CanOpenReadWrite(ResolveDosName(name))) {
      screen.WriteLine("FOUND : " + name);
      continue;
    }
    screen.WriteLine("DID NOT FIND :" + name);
    DosFile error_file = DosFile::Create(ResolveDosName("KX.ERR"));
    // The name as the report shows it: a control code in it would act on the terminal that
    // shows the file, and a line end would split its one line.
    const std::string line = "KXKORVEX.EXE DID NOT FIND :" + PrintableName(name) + "\r\n";
    error_file.Write(line.data(), line.size());
    error_file.Close();
    return false;
  }
  return true;
}

// Draws "KX.IBM" on the cleared screen: line k of the file on row k + 1.
void ShowStartScreen(TextScreen& screen) {
  TextReader reader(ResolveDosName("KX.IBM"));
  screen.SetTextColour(kDarkGrey);
  screen.SetTextBackground(kBlack);
  screen.ClearWindow();
  std::string line;
  for (int row = 2; reader.ReadLine(line); ++row) screen.PutText(1, row, line);
  reader.Close();
}

void RunFeatures(RunContext& run) {
  const ControlRecord& c = run.control;
  if (c.WormHoleOn) RunWormHole(run);
  if (c.BlackHoleOn) RunBlackHole(run);
  if (c.PermaWarpsOn) {
    WarpMap map = LoadWarpMap(run);
    RewarpSectors(run, map);
    RemoveDuplicateWarps(map);
    SaveWarpMap(run, map);
  }
  RunRandomisers(run);
}

}  // namespace

int RunKorvex(const std::vector<std::string>& parameters, TextScreen& screen, Clock& clock) {
  std::optional<ControlRecord> control = ReadControlFile(parameters, screen);
  if (!control) return kReportedStop;
  if (!CheckRequiredFiles(*control, screen)) return kReportedStop;
  if (const auto refusal = RefuseGameFiles(*control, parameters[0])) {
    WriteMessage(screen, *refusal);
    return kReportedStop;
  }

  RunContext run(std::move(*control), screen, clock);
  const ControlRecord& c = run.control;
  ShowStartScreen(screen);
  screen.SetWindow(8, 9, 71, 15);

  run.sysop_log = TextLog::OpenAppend(ResolveDosName(c.DataPath + c.SysopLogName));
  screen.WriteLine(c.DataPath + c.SysopLogName);
  run.sysop_log->WriteLine("/*******\\ Korvex Starting /**********\\");
  run.user_log = TextLog::OpenAppend(ResolveDosName(c.DataPath + c.UserLogName));
  screen.WriteLine("Korvex universe maintenance");
  screen.SetTextColour(kWhite);
  screen.SetTextBackground(kBlue);
  screen.ClearWindow();

  RunFeatures(run);
  AppendBulletin(run);

  run.user_log->Close();
  run.sysop_log->WriteLine("\\*******\\ Korvex Done \\**********\\");
  run.sysop_log->Close();
  screen.SetTextColour(kLightGrey);
  screen.SetTextBackground(kBlack);
  return 0;
}

}  // namespace kx
