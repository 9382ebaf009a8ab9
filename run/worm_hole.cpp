/*
 * Streams the sector file through a replacement in record order, changing the hole slots of one
 * record on the way; Close comes last, after the remaining records are copied.
 */
#include "run/worm_hole.h"

#include <string>

#include "format/sector_record.h"
#include "run/sector_file.h"

namespace kx {

void RunWormHole(RunContext& run) {
  const int worm_hole = run.control.WormHoleSector;
  const auto targets = static_cast<uint16_t>(run.control.SectorCount);
  SectorFileReplacement sectors(run.files, run.control);
  run.screen.WriteLine("------[WORM HOLE]------");
  run.screen.Write("Searching for start of WormHole..@" + std::to_string(worm_hole) + " ");
  // Copies the records before the worm hole: two for sector 3, none for 1 or less.
  for (int k = 1; k < worm_hole; ++k) {
    sectors.Write(sectors.Read());
    run.Reseed();
  }
  run.screen.WriteLine("Found it!");
  run.screen.WriteLine("Modifying wormhole!");

  SectorRecord record = sectors.Read();
  for (int slot = 1; slot <= kWarpSlots; ++slot) {
    // Draw counts from 0, so adding 1 gives 1 to SectorCount; a count of 0 gives sector 1.
    SetHoleSlot(record, slot, static_cast<int16_t>(run.random.Draw(targets) + 1));
  }
  for (int slot = 1; slot <= kWarpSlots; ++slot) {
    run.sysop_log->WriteLine("WormHole Linking To : " + std::to_string(HoleSlot(record, slot)));
  }
  sectors.Write(record);

  run.screen.Write("Balance of warps..");
  while (!sectors.AtEnd()) sectors.Write(sectors.Read());
  run.screen.WriteLine("Done!");
  sectors.Close();
}

}  // namespace kx
