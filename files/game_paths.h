// Where the game's files lie: the naming rules that turn the control record into host paths.
// Each name is a directory from the control record (written with its trailing backslash) joined
// as text with a bare file name, with nothing put between them, and then resolved as a DOS name
// against the file system.
#pragma once

#include <string>

#include "files/file_system.h"
#include "format/control_record.h"

namespace kx {

// The copy of the sector file that the hole features make beside it before they rewrite it.
constexpr char kTemporarySectorFileName[] = "SECTTEMP.D8A";

// The start of the sysop log's line for a run that stopped on an error after its start line;
// the error's report follows it.
constexpr char kRunStoppedLine[] = "Korvex stopped: ";

// `BbsPath` + `SectorFileName`: the sector file the hole features rewrite.
std::string SectorFilePath(FileSystem& files, const ControlRecord& control);
// `BbsPath` + "SECTTEMP.D8A".
std::string TemporarySectorFilePath(FileSystem& files, const ControlRecord& control);
// `SectorFileName` alone, in the current directory: the sector file the warp map loads and saves.
std::string LiveSectorPath(FileSystem& files, const ControlRecord& control);
// `DataPath` + `SectorFileName`: the warp map's working copy.
std::string WorkingCopyPath(FileSystem& files, const ControlRecord& control);
// `BbsPath` + `BlackHoleFileName`.
std::string BlackHoleFilePath(FileSystem& files, const ControlRecord& control);
// `BbsPath` + `SettingsFileName`: the game settings file.
std::string SettingsFilePath(FileSystem& files, const ControlRecord& control);
// `DataPath` + `SysopLogName`.
std::string SysopLogPath(FileSystem& files, const ControlRecord& control);
// `DataPath` + `UserLogName`.
std::string UserLogPath(FileSystem& files, const ControlRecord& control);

// The run's own files in the current directory: the start screen, the bulletin template and the
// error file that names the first missing file.
constexpr char kStartScreenName[] = "KX.IBM";
constexpr char kBulletinTemplateName[] = "KXKORVEX.IBM";
constexpr char kErrorFileName[] = "KX.ERR";
std::string StartScreenPath(FileSystem& files);
std::string BulletinTemplatePath(FileSystem& files);
std::string ErrorFilePath(FileSystem& files);

}  // namespace kx
