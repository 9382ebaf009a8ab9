// The state of one maintenance run, handed by reference to every step.
#pragma once

#include <optional>

#include "console/clock.h"
#include "console/random.h"
#include "console/screen.h"
#include "files/file_system.h"
#include "files/staged_file.h"
#include "files/text_file.h"
#include "format/control_record.h"
#include "rules/universe_lock.h"

namespace kx {

struct RunContext {
  RunContext(FileSystem& file_system, ControlRecord control_record, TextScreen& text_screen,
             Clock& run_clock)
      : files(file_system),
        control(std::move(control_record)),
        screen(text_screen),
        clock(run_clock) {}

  FileSystem& files;      // every file the run reads or changes is reached through it
  ControlRecord control;  // as read at start; unchanged for the whole run
  TextScreen& screen;
  Clock& clock;
  RandomGenerator random;
  std::optional<TextLog> sysop_log;  // open for appending from the start line to the end line
  std::optional<TextLog> user_log;
  std::optional<UniverseLock> lock;  // held from before the first change to the end

  // Reseeds the random generator from the time of day.
  void Reseed() { random.Reseed(clock.Now()); }
};

}  // namespace kx
