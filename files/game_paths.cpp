/*
 * Builds the paths of the game's files by joining a directory and a file name as text and passing
 * the whole to ResolveDosName. The paths are worked out afresh on each call, so they follow files
 * that appear or change case in between.
 */
#include "files/game_paths.h"

#include "files/dos_path.h"

namespace kx {

std::string SectorFilePath(FileSystem& files, const ControlRecord& control) {
  // The directory must end in its separator: "BBSV6\" and "HVSTWSEC.D8A" join properly, while
  // "BBSV6" would give the single name "BBSV6HVSTWSEC.D8A".
  return ResolveDosName(files, control.BbsPath + control.SectorFileName);
}

std::string TemporarySectorFilePath(FileSystem& files, const ControlRecord& control) {
  return ResolveDosName(files, control.BbsPath + kTemporarySectorFileName);
}

std::string LiveSectorPath(FileSystem& files, const ControlRecord& control) {
  return ResolveDosName(files, control.SectorFileName);
}

std::string WorkingCopyPath(FileSystem& files, const ControlRecord& control) {
  return ResolveDosName(files, control.DataPath + control.SectorFileName);
}

std::string BlackHoleFilePath(FileSystem& files, const ControlRecord& control) {
  return ResolveDosName(files, control.BbsPath + control.BlackHoleFileName);
}

std::string SettingsFilePath(FileSystem& files, const ControlRecord& control) {
  return ResolveDosName(files, control.BbsPath + control.SettingsFileName);
}

std::string SysopLogPath(FileSystem& files, const ControlRecord& control) {
  return ResolveDosName(files, control.DataPath + control.SysopLogName);
}

std::string UserLogPath(FileSystem& files, const ControlRecord& control) {
  return ResolveDosName(files, control.DataPath + control.UserLogName);
}

std::string StartScreenPath(FileSystem& files) { return ResolveDosName(files, kStartScreenName); }

std::string BulletinTemplatePath(FileSystem& files) {
  return ResolveDosName(files, kBulletinTemplateName);
}

// An existing "kx.err" is found and used; with none there, the name stays "KX.ERR".
std::string ErrorFilePath(FileSystem& files) { return ResolveDosName(files, kErrorFileName); }

}  // namespace kx
