/*
 * Gives tests a directory of their own, whole-file reads and writes, generator states with known
 * draws and a check for DOS errors. The current directory is shared by the whole process: while a
 * ScratchDir lives, relative paths given to the file helpers resolve inside it. The byte versions
 * of reading and writing go through the text versions, and a control file is encoded first and
 * then written as bytes.
 */
#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "files/dos_error.h"

namespace kx::test {

// Each candidate gets a fresh generator, so the draws of a rejected state leave nothing behind.
// `draws` must hold for some state, as the search has no other end.
uint32_t FindState(const std::function<bool(RandomGenerator&)>& draws) {
  for (uint32_t state = 1;; ++state) {
    RandomGenerator g;
    g.set_state(state);
    if (draws(g)) return state;
  }
}

uint32_t StateAfter(uint32_t state, const std::function<void(RandomGenerator&)>& draws) {
  RandomGenerator g;
  g.set_state(state);
  draws(g);
  return g.state();
}

ControlRecord TestControl() {
  ControlRecord c;
  c.ControlFileName = "KXGAME.CFG";
  c.SectorFileName = "HVSTWSEC.D8A";
  c.PlanetFileName = "HVSTWPLN.DAT";
  c.SettingsFileName = "ZIZAR.CFG";
  c.BlackHoleFileName = "KXBLK.SEC";
  c.BbsPath = ".\\";
  c.DataPath = "";
  c.SysopLogName = "SYSOP.LOG";
  c.UserLogName = "USER.LOG";
  c.SectorCount = 1000;
  c.WormHoleSector = 7;
  c.RewarpCount = 25;
  c.TurnsLow = 100;
  c.TurnsHigh = 300;
  c.ColonistLow = 10;
  c.ColonistHigh = 90;
  c.PortRegenLow = 5;
  c.PortRegenHigh = 50;
  c.PlanetsLow = 3;
  c.PlanetsHigh = 30;
  c.PhotonLow = 1;
  c.PhotonHigh = 20;
  c.NavHazLow = 2;
  c.NavHazHigh = 40;
  return c;
}

void ExpectDosError(int code, const std::function<void()>& action, std::string_view report,
                    const char* file, int line) {
  try {
    action();
    ADD_FAILURE_AT(file, line) << "threw no DosError; expected error " << code;
  } catch (const DosError& error) {
    // An empty report checks the code alone. Exceptions of other types are not caught here and
    // pass on to the caller.
    if (error.code() != code || (!report.empty() && error.what() != report)) {
      ADD_FAILURE_AT(file, line) << "threw \"" << error.what() << "\"; expected error " << code
                                 << (report.empty() ? "" : ": \"" + std::string(report) + "\"");
    }
  }
}

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place, so the path has to be in a writable buffer.
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kxtest.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  // The error_code overloads keep the destructor from throwing. The directory is left before it is
  // removed, so the process does not stand in a deleted one.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string text = ReadFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& content) {
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

void WriteControlFile(const std::string& path, const ControlRecord& control) {
  const ControlImage image = EncodeControlRecord(control);
  WriteBytes(path, std::vector<uint8_t>(image.begin(), image.end()));
}

void MakeDirectory(const std::string& path) { std::filesystem::create_directories(path); }

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

int RunUnprivileged(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user is no longer root, setgid would be refused. _exit skips
    // the exit handlers that the child copied from its parent.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A body that returns 3 gives 3; only the low eight bits survive, so 256 gives 0. A child ended
  // by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SourceDir() {
  const char* dir = std::getenv("KX_SOURCE_DIR");
  return dir != nullptr ? dir : KX_DEFAULT_SOURCE_DIR;
}

}  // namespace kx::test
