// Damaged inputs of every kind, each with the behaviour the run gives it: a message and exit
// code 1, a DOS error number, or a run that goes on. Nothing may crash, hang, leave a staging
// file or write a file that the tree does not name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "console/screen.h"
#include "files/dos_error.h"
#include "format/bytes.h"
#include "format/sector_record.h"
#include "run/run_driver.h"
#include "tests/fault/korvex_process.h"
#include "tests/fault/sample_tree.h"
#include "tests/test_support.h"

namespace kx::test {
namespace {

// Both ways a run can end meet here: an exit code that RunKorvex returns and the number of a
// DosError it throws share `code`, so a table row needs just one expected value.
struct Outcome {
  int code = 0;
  std::string text;  // the screen's lines, and the error report
};

// Runs kxkorvex in-process on the tree in the current directory, as main does.
Outcome RunTree() {
  TextScreen screen;
  ScreenRecorder recorder;
  // The recorder has to be attached before the run starts, since the text that the rows search is
  // read back from it and not from the screen.
  screen.SetListener(&recorder);
  FakeClock clock;
  Outcome outcome;
  try {
    outcome.code = RunKorvex(RealFileSystem(), {kControlFile}, screen, clock);
  } catch (const DosError& error) {
    outcome.code = error.code();
    outcome.text = std::string(error.what()) + "\n";
  }
  for (const std::string& line : recorder.lines) outcome.text += line + "\n";
  // The line still being written when the run ended is added without a line end, so text on an
  // unfinished line can be found too.
  outcome.text += recorder.current;
  return outcome;
}

// Gives the sample control file with its nine feature switches at 0, then lets `feature` set what
// the row needs. The parameter is a plain function pointer, so a lambda passed here cannot
// capture; a value from a loop has to be set on the returned record instead.
ControlRecord Only(void (*feature)(ControlRecord&)) {
  ControlRecord c = SampleControl();
  c.WormHoleOn = c.BlackHoleOn = c.PermaWarpsOn = 0;
  c.TurnsOn = c.ColonistOn = c.PortRegenOn = c.PlanetsOn = c.PhotonOn = c.NavHazOn = 0;
  feature(c);
  return c;
}

void WriteControl(const ControlRecord& c) { WriteControlFile(kControlFile, c); }

std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The cast wraps at 256, so the values 0 to 255 repeat in order: AllBytes(8) gives 2048 bytes,
// with NUL, line ends and Ctrl-Z (26) among them.
std::vector<uint8_t> AllBytes(int times) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 256 * times; ++i) bytes.push_back(static_cast<uint8_t>(i));
  return bytes;
}

// Files the tree names, with what the run itself makes: the temporary sector file, the warp
// map's working copy and the error file.
std::set<std::string> AllowedFiles() {
  // Names are relative to the tree and written with forward slashes, because the test compares
  // them with the text of relative paths. This is an upper bound: a listed file may be absent
  // after a run. The backup folder is not listed; the test skips it by its prefix.
  std::set<std::string> files{
      kControlFile, kSectorFile,    kSettingsFile,  kBlackHoleFile,          kSysopLog, kUserLog,
      "KX.IBM",     "KXKORVEX.IBM", "SECTTEMP.D8A", "HVSTWDAT/HVSTWSEC.D8A", "KX.ERR"};
  return files;
}

// One row of the table: how to damage a fresh sample tree and what the run must then do. The
// fields are filled by position, so a new one belongs at the end with a default, or the existing
// rows change meaning.
struct BadInput {
  const char* name;
  std::function<void()> damage;  // changes the sample tree in the current directory
  int code;                      // the exit code or DOS error number
  const char* expected;          // text the screen or the report must hold
  // Compared with the sector file as it stands after `damage`, not with the sample's, so a row may
  // damage the sector file itself and still set this.
  bool sector_file_unchanged = false;
  // Runs after the common checks while the row's tree is still there, so it can read the files the
  // run left. A null function means there is nothing more to check.
  std::function<void(const Outcome&)> check = nullptr;
};

// Measures the distance between CR LF pairs, so the 255 counts the characters before the line end.
// Text after the last CR LF is not measured.
void ExpectUserLogLinesWithin255() {
  const std::string log = ReadFile(kUserLog);
  size_t start = 0;
  for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_LE(end - start, 255u) << "a user log line longer than a text line";
  }
}

// Sector and slot both count from 1: sector 1 starts at byte 0 and sector 2 one record later.
// Nothing checks the length of `file`, so the caller must know that it holds the record.
int16_t MapSlotOf(const std::string& file, int sector, int slot) {
  return Get16(reinterpret_cast<const uint8_t*>(file.data()) +
               static_cast<size_t>(sector - 1) * kSectorRecordSize + kMapSlots.OffsetOf(slot));
}

std::vector<BadInput> Table() {
  // The lambdas are only stored here and run later, once the row's own tree exists, which is why
  // they can use bare file names. Loop values are captured by copy, since the loops are over by
  // the time the lambdas run.
  std::vector<BadInput> rows;
  // Control files.
  rows.push_back({"empty control file", [] { WriteFile(kControlFile, ""); }, 1,
                  "Config file KXGAME.CFG holds only 0 bytes; a control file holds 430."});
  // One byte short of the 430 that a control file holds, the nearest size that must be refused.
  rows.push_back({"control file of 429 bytes",
                  [] { WriteFile(kControlFile, ReadFile(kControlFile).substr(0, 429)); }, 1,
                  "holds only 429 bytes"});
  // Extra bytes after the 430th do not stop the run: it ends with 0 and still reaches the
  // randomisers.
  rows.push_back({"control file longer than 430 bytes",
                  [] { WriteFile(kControlFile, ReadFile(kControlFile) + Repeat("x", 500)); }, 0,
                  "Changing Nav Haz Decay"});
  rows.push_back({"length bytes beyond their fields",
                  [] {
                    std::string file = ReadFile(kControlFile);
                    // These offsets are at most 100 bytes apart, so a length of 255 claims more
                    // text than fits before the next one. The run must end with its ordinary
                    // message about a file it did not find.
                    for (const size_t field : {0, 30, 60, 80, 180, 280, 302, 390, 410}) {
                      file[field] = static_cast<char>(255);
                    }
                    WriteFile(kControlFile, file);
                  },
                  1, "DID NOT FIND :"});
  // 0 and 5001 sit just outside the two ends of the range, and the other values take in the 16-bit
  // extremes. The refusal must come before the sector file is touched.
  for (const int count : {0, -1, 5001, 32767, -32768}) {
    rows.push_back({"SectorCount outside 1 to 5000 with PermaWarps",
                    [count] {
                      ControlRecord c = SampleControl();
                      c.SectorCount = static_cast<int16_t>(count);
                      WriteControl(c);
                    },
                    1, "but PermaWarps works with 1 to 5000 sectors", true});
  }
  rows.push_back({"negative WormHoleSector: record 1 is the worm hole",
                  [] {
                    WriteControl(Only([](ControlRecord& c) {
                      c.WormHoleOn = 1;
                      c.WormHoleSector = -32768;
                    }));
                  },
                  0, "Searching for start of WormHole..@-32768 Found it!"});
  // The first value is one past the last record, the second the largest the field can hold. Both
  // must end in the read error with the sector file as it was.
  for (const int sector : {kSampleSectors + 1, 32767}) {
    rows.push_back({"WormHoleSector beyond the last record",
                    [sector] {
                      ControlRecord c = Only([](ControlRecord& c) { c.WormHoleOn = 1; });
                      // Set here and not inside the lambda above, which cannot capture `sector`
                      // because Only takes a function pointer.
                      c.WormHoleSector = static_cast<int16_t>(sector);
                      WriteControl(c);
                    },
                    kDiskReadError, "Runtime error 100: read", true});
  }
  // The bulletin shows two digits, so counts above 99 appear as 99 and negative ones as 00.
  for (const auto& [count, digits] :
       {std::pair{100, "99"}, {32767, "99"}, {-1, "00"}, {-32768, "00"}}) {
    const std::string shown = digits;
    rows.push_back({"RewarpCount outside 0 to 99 in the bulletin",
                    [count = count] {
                      ControlRecord c = SampleControl();
                      c.RewarpCount = static_cast<int16_t>(count);
                      WriteControl(c);
                    },
                    0, "writing Universe", false,
                    [shown](const Outcome&) {
                      const std::string log = ReadFile(kUserLog);
                      const size_t line9 = log.find("line 9 ");
                      ASSERT_NE(line9, std::string::npos);
                      EXPECT_EQ(log.substr(line9 + 123, 2), shown);
                    }});
  }
  rows.push_back({"a randomiser's limits in the wrong order",
                  [] {
                    ControlRecord c = SampleControl();
                    // Turns the sample's 100 to 300 into a low limit of 300 over a high limit of
                    // 100. Only that randomiser is skipped; the check below wants the skip in the
                    // sysop log and a later randomiser still at work.
                    std::swap(c.TurnsLow, c.TurnsHigh);
                    WriteControl(c);
                  },
                  0, "skipped: Turns: Higher Limit 100 is below Turns: Lower Limit 300", false,
                  [](const Outcome& outcome) {
                    EXPECT_NE(ReadFile(kSysopLog).find("skipped"), std::string::npos);
                    EXPECT_NE(outcome.text.find("Changing Nav Haz Decay"), std::string::npos);
                  }});
  rows.push_back({"limits at the ends of the 16-bit range",
                  [] {
                    ControlRecord c = SampleControl();
                    // From -32768 to 32767 the span is 65535, which does not fit in a signed
                    // 16-bit number, so a randomiser that took the difference in that width would
                    // overflow.
                    c.TurnsLow = c.ColonistLow = c.PortRegenLow = -32768;
                    c.PlanetsLow = c.PhotonLow = c.NavHazLow = -32768;
                    c.TurnsHigh = c.ColonistHigh = c.PortRegenHigh = 32767;
                    c.PlanetsHigh = c.PhotonHigh = c.NavHazHigh = 32767;
                    WriteControl(c);
                  },
                  0, "Changing Nav Haz Decay"});
  // Sector files.
  rows.push_back({"empty sector file", [] { WriteFile(kSectorFile, ""); }, 1,
                  "The sector file .\\HVSTWSEC.D8A holds no records.", true});
  // With the other features off, PermaWarps is what meets the empty file. Its message names the
  // file without the \".\\\" that the row above expects.
  rows.push_back({"empty sector file, PermaWarps alone",
                  [] {
                    WriteFile(kSectorFile, "");
                    WriteControl(Only([](ControlRecord& c) { c.PermaWarpsOn = 1; }));
                  },
                  1, "The sector file HVSTWSEC.D8A holds no records.", true});
  // One record short of the count in the control file: 999 against 1000.
  rows.push_back({"fewer records than SectorCount, PermaWarps alone",
                  [] {
                    WriteFile(kSectorFile,
                              ReadFile(kSectorFile).substr(0, 999 * kSectorRecordSize));
                    WriteControl(Only([](ControlRecord& c) { c.PermaWarpsOn = 1; }));
                  },
                  1, "holds 999 records, fewer than Number Of Sectors In Game (1000).", true});
  // The sample's 1000 records of 91 bytes make 91000, and the 50 extra bytes give the 91050 in the
  // message.
  rows.push_back({"sector file not a multiple of 91",
                  [] { WriteFile(kSectorFile, ReadFile(kSectorFile) + Repeat("z", 50)); }, 1,
                  "ends in part of a record (91050 bytes, not a multiple of 91)", true});
  rows.push_back({"every warp outside the universe",
                  [] {
                    ControlRecord c = Only([](ControlRecord& c) { c.PermaWarpsOn = 1; });
                    c.SectorCount = 100;
                    c.RewarpCount = 0;
                    WriteControl(c);
                    std::string file = ReadFile(kSectorFile).substr(0, 100 * kSectorRecordSize);
                    // Odd slots get 101 + s and even slots -s: sector 1 holds 102 and -1, sector
                    // 100 holds 201 and -100. With a SectorCount of 100, no slot is left in range
                    // on either side.
                    for (int s = 1; s <= 100; ++s) {
                      for (int slot = 1; slot <= 6; ++slot) {
                        Put16(reinterpret_cast<uint8_t*>(file.data()) +
                                  (s - 1) * kSectorRecordSize + kMapSlots.OffsetOf(slot),
                              static_cast<int16_t>(slot % 2 ? 101 + s : -s));
                      }
                    }
                    WriteFile(kSectorFile, file);
                  },
                  0, "WARP TABLE INTEGRITY FAILURE", false,
                  [](const Outcome&) {
                    const std::string file = ReadFile(kSectorFile);
                    // The size is asserted first because MapSlotOf reads without a bounds check.
                    ASSERT_EQ(file.size(), 100 * kSectorRecordSize);
                    for (int s = 1; s <= 100; ++s) {
                      for (int slot = 1; slot <= 6; ++slot) {
                        const int warp = MapSlotOf(file, s, slot);
                        // Zero passes as well as 1 to 100, so a repair may either clear a slot or
                        // point it at a sector.
                        EXPECT_TRUE(warp >= 0 && warp <= 100) << s << "/" << slot << ": " << warp;
                      }
                    }
                  }});
  // Black-hole data files.
  for (int size = 0; size <= 13; ++size) {
    rows.push_back({"short black-hole data file",
                    [size] { WriteFile(kBlackHoleFile, ReadFile(kBlackHoleFile).substr(0, size)); },
                    0, "------[BLACK HOLE]------", false,
                    [](const Outcome&) { EXPECT_EQ(ReadFile(kBlackHoleFile).size(), 14u); }});
  }
  for (const int sector : {0, -1, -32768, kSampleSectors + 1, 32767}) {
    rows.push_back({"black-hole data file naming no record",
                    [sector] {
                      std::vector<uint8_t> data = ReadBytes(kBlackHoleFile);
                      // Only the first two bytes, the sector number, are replaced; the file keeps
                      // its length, so this tests the value apart from the short files above.
                      Put16(data.data(), static_cast<int16_t>(sector));
                      WriteBytes(kBlackHoleFile, data);
                    },
                    0, "------[BLACK HOLE]------"});
  }
  // Start screens and bulletin templates.
  const std::pair<const char*, std::function<void(const std::string&)>> texts[] = {
      {"empty", [](const std::string& f) { WriteFile(f, ""); }},
      {"binary", [](const std::string& f) { WriteBytes(f, AllBytes(8)); }},
      {"without line ends", [](const std::string& f) { WriteFile(f, Repeat("abc", 2000)); }},
      {"with a line of 1000 characters",
       [](const std::string& f) { WriteFile(f, "short\r\n" + Repeat("L", 1000) + "\r\nend\r\n"); }},
      {"with a Ctrl-Z in the middle",
       [](const std::string& f) {
         // The literal is split after \\x1A because a hex escape takes in as many hex digits as
         // follow, and the \"a\" of \"after\" would become part of it.
         WriteFile(f,
                   "before\r\nhalf\x1A"
                   "after the end\r\nmore\r\n");
       }},
  };
  for (const auto& [what, write] : texts) {
    for (const char* file : {"KX.IBM", "KXKORVEX.IBM"}) {
      const std::string name = std::string(file);
      // The name and the writer are copied into the lambda, as both go out of scope before it
      // runs. The ten rows made here share one name, so the row number in the trace tells them
      // apart.
      rows.push_back({"text file", [name, write = write] { write(name); }, 0,
                      "Changing Nav Haz Decay", false,
                      [](const Outcome&) {
                        ExpectUserLogLinesWithin255();
                        // Only the Ctrl-Z rows write this text. It stands behind the Ctrl-Z, where
                        // the text ends, so it must not reach the user log.
                        EXPECT_EQ(ReadFile(kUserLog).find("after the end"), std::string::npos);
                      }});
    }
  }
  return rows;
}

TEST(BadInputTest, EveryDamagedInputHasItsBehaviourAndWritesOnlyTheNamedFiles) {
  int row_number = 0;
  for (const BadInput& row : Table()) {
    SCOPED_TRACE(std::to_string(++row_number) + ": " + row.name);
    ScratchDir scratch;
    WriteSampleTree(".", SampleControl());
    row.damage();
    // Read between the damage and the run, so that the comparison below shows only what the run
    // changed.
    const std::string sector_file = ReadFile(kSectorFile);
    const Outcome outcome = RunTree();
    EXPECT_EQ(outcome.code, row.code) << outcome.text;
    ASSERT_STRNE(row.expected, "") << "an empty text is found in any output";
    EXPECT_NE(outcome.text.find(row.expected), std::string::npos) << outcome.text;
    if (row.sector_file_unchanged) {
      EXPECT_EQ(ReadFile(kSectorFile), sector_file);
    }
    if (row.check) row.check(outcome);
    const std::set<std::string> allowed = AllowedFiles();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
      if (!entry.is_regular_file()) continue;
      const std::string name = std::filesystem::relative(entry.path(), ".").string();
      // rfind with position 0 can match only at the start of the name, so this skips the backup
      // folder and not a file with that text further along.
      if (name.rfind("KXBACKUP/", 0) == 0) continue;  // the run's backup of the game files
      EXPECT_TRUE(allowed.count(name)) << "wrote " << name;
    }
  }
}

// Whether `text` holds a byte that a terminal takes as a control code (line ends aside).
bool HoldsControlCode(const std::string& text) {
  // The cast comes first because char may be signed: a byte of 128 or more would then be negative
  // and pass for one below 32. Such bytes are allowed here; a tab is counted as a control code.
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 32 && byte != '\n' && byte != '\r') || byte == 127;
  });
}

// File names with escape sequences, bells and line ends, run as the real program with its
// output in a file: they must reach the output and the error file as harmless text.
TEST(BadInputTest, ControlCharactersInFileNamesReachNoTerminalOrLogAsCodes) {
  // Holds a sequence that sets a terminal's title, a bell, a sequence that clears the screen, and
  // a line end that could split one log line into two.
  const std::string evil = "\x1B]0;owned\x07\x1B[2J\r\nX";
  struct Row {
    const char* name;
    void (*set)(ControlRecord&, const std::string&);
    // A black-hole data file that is not there does not stop the run, so that row expects 0 where
    // the others expect 1.
    int code;
  };
  const Row rows[] = {
      {"settings file", [](ControlRecord& c, const std::string& e) { c.SettingsFileName = e; }, 1},
      {"bbs path", [](ControlRecord& c, const std::string& e) { c.BbsPath = e + "\\"; }, 1},
      {"sysop log", [](ControlRecord& c, const std::string& e) { c.SysopLogName = e; }, 1},
      {"black-hole data file",
       [](ControlRecord& c, const std::string& e) { c.BlackHoleFileName = e; }, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir scratch;
    const std::string bbs = scratch.path() + "/tree/BBSV6";
    ControlRecord control = SampleControl();
    control.PermaWarpsOn = 0;  // its repairs of the sample's bad warps would pause, unshimmed
    row.set(control, evil);
    WriteSampleTree(bbs, control);
    const ProcessResult run =
        RunKorvexProcess(bbs, scratch.path() + "/tree", {kControlFile}, {}, false);
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.code, row.code) << run.out << run.err;
    EXPECT_FALSE(HoldsControlCode(run.out)) << run.out;
    EXPECT_FALSE(HoldsControlCode(run.err)) << run.err;
    // KX.ERR held the missing file's name raw: a cat of it ran the name's escape sequences.
    if (Exists(bbs + "/KX.ERR")) {
      const std::string error_file = ReadFile(bbs + "/KX.ERR");
      EXPECT_FALSE(HoldsControlCode(error_file)) << error_file;
      // HoldsControlCode lets line ends pass, so the CR LF inside the name needs this check of its
      // own: the first CR LF must be the file's last two bytes.
      EXPECT_EQ(error_file.find("\r\n"), error_file.size() - 2) << "KX.ERR holds one line";
    }
    for (const char* log : {kSysopLog, kUserLog}) {
      // A log may be missing after a run, as when the control file names another sysop log, so
      // only those that exist are read.
      if (Exists(bbs + "/" + log)) {
        EXPECT_FALSE(HoldsControlCode(ReadFile(bbs + "/" + log))) << log;
      }
    }
  }
}

}  // namespace
}  // namespace kx::test
