#pragma once

namespace devmode {

// --memtest: fills the pixmap cache, then empties the icon cache and trims
// the process, printing the working set before, after filling and after
// trimming. Returns 0.
int runMemoryTest();

} // namespace devmode
