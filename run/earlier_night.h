// Nights that an earlier version of kxkorvex cut off: its journal (version 1) ended from how the
// game files stand now, its black hole's pair completed from its record.
#pragma once

#include "files/file_system.h"
#include "format/control_record.h"
#include "rules/night_journal.h"

namespace kx {

// Records the end of a night cut off by an earlier version (a version 1 journal) from how its
// game files stand now. A kept file that the night did not change is removed, and a night that
// changed nothing is removed whole, as is one without a backup. Returns whether the night stays
// as a generation.
bool EndEarlierNight(FileSystem& files, Night& night, const std::string& end);

// Completes the black hole's pair of a version 1 night cut off between its two renames, from
// its record: the data file is made to name the black hole that the sector file holds. A record
// that does not fit the sector file throws Refusal.
void CompleteBlackHolePair(FileSystem& files, const Night& night, const ControlRecord& control);

// Completes the black hole's step that an earlier version of kxkorvex left cut off, from the
// record it kept beside the data file ("<data file>.kxpending": a mark, the new entry and the
// device and inode of the new sector file), and removes the record. A record that another user
// could have written, or that is not such a record, throws Refusal.
void CompleteEarlierBlackHoleRecord(FileSystem& files, const ControlRecord& control);

}  // namespace kx
