// What the game makes of the actor library's build from what the build shows: whether a failed
// build is explained by a line of the sources (it then waits for the next save) or failed for a
// reason outside them (a compiler killed, a full disk, a crashed tool: it is tried again after a
// pause that grows), and whether a running build still makes progress or hangs. Pure decisions,
// fed by the build's output lines and by samples of the work its processes do.
#pragma once
#include <stdint.h>

// What one line of a build's output says about a failure.
enum class BuildLineKind {
  NOTHING,         // no reason either way (progress lines, notes, "collect2: error: ld returned 1")
  SOURCE_ERROR,    // an error at a line of a file: "hero.kst:12:3: error: ...", a link error at a line
  OUTSIDE_REASON,  // a reason no source line explains: a killed or crashed tool, no space, no memory
};
BuildLineKind judge_build_line(const char* line);

// What a build's output said, line by line, kept for when it ends.
struct BuildOutcome {
  char outside_reason[256] = {};  // the first line that names a reason outside the sources
  char source_reason[256] = {};   // the first error at a line of a file (empty: none)
  char error_line[256] = {};      // the first line with the word "error"
  char last_line[256] = {};       // the last line that is not empty
};
void note_build_line(BuildOutcome* outcome, const char* line);
// A failed build (exit code, or stopped by the game with `stopped_why`) is tried again unless a
// source line explains it: when it names a reason outside the sources, when it names no source
// line at all, when its script was ended by a signal (code 128 and more), when it was stopped.
bool build_failure_is_retried(const BuildOutcome& outcome, int code, const char* stopped_why);
// The build's own words for its failure, for the log and the screen: the reason outside the
// sources, else the first error at a source line, else the first error line, else its last line;
// `stopped_why` when the game stopped it. Empty when it said nothing.
const char* build_failure_reason(const BuildOutcome& outcome, const char* stopped_why);
// The pause before the n-th retry in a row (n from 1): 2 s, 4 s, 8 s, then 16 s each.
int build_retry_pause_ms(int attempt);

// What the build's processes have done so far: their CPU time, the bytes they read and wrote, how
// many of them run, and the bytes of output the game read. Any change is progress (a process that
// ends moves its time into its parent's, or takes it with it).
struct BuildWork {
  uint64_t cpu_ticks = 0;
  uint64_t io_bytes = 0;
  int processes = 0;
  uint64_t output_bytes = 0;
};
// When the build last made progress, from samples of its work.
struct BuildProgress {
  BuildWork last;
  int64_t progress_ms = 0;  // when the last sample that differed from the one before was taken
};
void start_build_progress(BuildProgress* progress, int64_t now_ms, const BuildWork& work);
// Takes a sample; returns how long the build has made no progress.
int64_t note_build_progress(BuildProgress* progress, int64_t now_ms, const BuildWork& work);
