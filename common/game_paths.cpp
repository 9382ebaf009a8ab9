/*
 * Joins names from the control record as text and resolves them against the directories as they
 * are at the time of the call. Nothing is cached, so a file created or renamed between two calls
 * can change the result.
 */
#include "common/game_paths.h"

#include "common/dos_path.h"

namespace kx {

std::string SectorFilePath(const ControlRecord& control) {
  // "BBSV6\" and "HVSTWSEC.D8A" join correctly; without the backslash the result would be the
  // single name "BBSV6HVSTWSEC.D8A".
  return ResolveDosName(control.BbsPath + control.SectorFileName);
}

std::string TemporarySectorFilePath(const ControlRecord& control) {
  return ResolveDosName(control.BbsPath + kTemporarySectorFileName);
}

std::string LiveSectorPath(const ControlRecord& control) {
  return ResolveDosName(control.SectorFileName);
}

std::string WorkingCopyPath(const ControlRecord& control) {
  return ResolveDosName(control.DataPath + control.SectorFileName);
}

std::string BlackHoleFilePath(const ControlRecord& control) {
  return ResolveDosName(control.BbsPath + control.BlackHoleFileName);
}

std::string SettingsFilePath(const ControlRecord& control) {
  return ResolveDosName(control.BbsPath + control.SettingsFileName);
}

std::string SysopLogPath(const ControlRecord& control) {
  return ResolveDosName(control.DataPath + control.SysopLogName);
}

std::string UserLogPath(const ControlRecord& control) {
  return ResolveDosName(control.DataPath + control.UserLogName);
}

}  // namespace kx
