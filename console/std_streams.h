// Standard streams for a program started with some of them closed, as some schedulers start
// jobs: a closed descriptor 0, 1 or 2 would be handed to the next file the program opens, and
// every line meant for the screen would then land in that file.
#pragma once

namespace kx {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed. Call it first in main,
// before anything opens a file. Descriptors that are open are left as they are.
void OpenClosedStandardStreams();

}  // namespace kx
