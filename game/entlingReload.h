// Loading the actor library, watching its sources, rebuilding it through a pipe while the game runs
// and swapping the fresh build in between two frames, with every live object kept.
#pragma once
#include <stdint.h>

// Start-up: loads and binds "entling.dll" of the program folder and records the sources, starting
// from folder + main file and following every "import " line. Right after
// bring_entling_library_up_to_date of the same sources it keeps the record taken there, before its
// build read them: a source saved while that build ran is built next.
void load_entling_library(const char* folder, const char* main_file);
// Before start-up's load: makes "entling.dll" the library of the present sources. A waiting
// "entling_new.dll" newer than every source takes its place; sources newer than the library are
// built at once (output echoed, errors on screen). True when "entling.dll" was replaced.
bool bring_entling_library_up_to_date(const char* folder, const char* main_file);
// Shutdown: stops a running build, unbinds and frees the library, forgets the sources.
void unload_entling_library();
// The once-a-second step: polls a running build or starts one when a source or another file the
// last build read changed; swaps in
// "entling_new.dll" once it is there. True when the library was reloaded and the new file replaced
// the old one (forced: reloaded from the present "entling.dll").
bool reload_entling(bool force);
// After a frame between two of the once-a-second steps: reads a running build's output and, once
// the build has ended, swaps in what it left as the once-a-second step would, so that a build is
// running as soon as it is done rather than up to a second later. Only the once-a-second step looks
// for new edits (a build that a save overtook is built again here as there). True when the library
// was reloaded.
bool poll_running_entling_rebuild();
// One poll of the build; true while a build is (or was just) started or running. Starts one when a
// watched file changed, or when a build that failed for a reason outside the sources is due again.
bool rebuild_entling_library();
// Forgets the watched sources and records them again from folder + main file (folder ends with a
// slash; relative names are taken from the program folder), with the other files the last build
// read: the build script, those the script listed in the program folder's
// "entling_build_inputs.txt" and those the loaded library records.
void watch_entling_sources(const char* folder, const char* main_file);
// Records a source file and, once each, every file that it imports.
void scan_entling_sources(const char* path);

// The word test of the build's output, which picks the lines shown on screen (whether the build
// failed is its exit code alone): "error" or "errors" as a word of its own, in any case.
bool line_reports_error(const char* line);

// ---- for tests and tools
bool entling_library_loaded();
void* entling_library_module();
int entling_watch_count();
const char* entling_watch_path(int i);
// A build whose processes have made no progress this long (no CPU time, no bytes read or written,
// no output) is stopped; it counts as failed and is tried again after a pause.
extern int entling_rebuild_idle_limit_ms;
// A build that has made no progress this long is ended by a newer edit, which then builds again.
extern int entling_rebuild_hang_ms;
