#pragma once

// MARROW_LOADER_TEST: lists the versions of the loader the variable names
// for the game version MARROW_LOADER_MC ("1.20.1" when unset), synchronously
// and before the event loop: the count and the first five values as
// "[loadertest]" lines on standard error. The application quits (0) as
// soon as its event loop runs, before any other timed hook fires.
namespace devmode {

void runLoaderListProbe();

} // namespace devmode
