// Judging the actor library's build: which output lines explain a failure by a source line and
// which name a reason outside the sources, whether a failed build is tried again and with which
// reason, the pauses between tries, and when a build counts as making no progress.
#include <gtest/gtest.h>
#include <vector>
#include "game/entlingBuildJudge.h"

TEST(EntlingBuildJudge, OutputLines) {
  struct Case {
    const char* line;
    BuildLineKind kind;
  } cases[] = {
      // Compilers and tools killed or crashed, a full disk, no memory: nothing a source line says.
      {"c++: fatal error: Killed signal terminated program cc1plus", BuildLineKind::OUTSIDE_REASON},
      {"g++: internal compiler error: Segmentation fault signal terminated program cc1plus",
       BuildLineKind::OUTSIDE_REASON},
      {"objects/heroCode.kst:12:3: internal compiler error: in tsubst, at cp/pt.c:1", BuildLineKind::OUTSIDE_REASON},
      {"objects/heroCode.kst:40:1: fatal error: error writing to /tmp/ccx.s: No space left on device",
       BuildLineKind::OUTSIDE_REASON},
      {"/usr/bin/ld: final link failed: No space left on device", BuildLineKind::OUTSIDE_REASON},
      {"cc1plus: out of memory allocating 65536 bytes", BuildLineKind::OUTSIDE_REASON},
      {"clang++: error: unable to execute command: Killed", BuildLineKind::OUTSIDE_REASON},
      {"ninja: fatal: posix_spawn: Resource temporarily unavailable", BuildLineKind::OUTSIDE_REASON},
      {"Killed", BuildLineKind::OUTSIDE_REASON},
      {"rebuild_dll.bat: line 3: 1234 Segmentation fault  ninja", BuildLineKind::OUTSIDE_REASON},
      // Errors at a line of a file: an edit explains them.
      {"main.kst:3:1: error: expected ';' before '}' token", BuildLineKind::SOURCE_ERROR},
      {"objects/heroCode.kst:3:5: error: 'Killed' was not declared in this scope", BuildLineKind::SOURCE_ERROR},
      {"objects/hero.kst:4:10: fatal error: missing.h: No such file or directory", BuildLineKind::SOURCE_ERROR},
      {"/src/entling/objects/heroCode.kst:12: undefined reference to `spawn_thing()'", BuildLineKind::SOURCE_ERROR},
      {"/src/entling/objects/boss.kst:9: multiple definition of `boss_count'", BuildLineKind::SOURCE_ERROR},
      // Neither.
      {"collect2: error: ld returned 1 exit status", BuildLineKind::NOTHING},
      {"ninja: build stopped: subcommand failed.", BuildLineKind::NOTHING},
      {"main.kst:5:7: warning: unused variable 'error' [-Wunused-variable]", BuildLineKind::NOTHING},
      {"[3/4] Building CXX object entling/CMakeFiles/entling.dir/main.kst.o", BuildLineKind::NOTHING},
      {"KilledBy is a name", BuildLineKind::NOTHING},
      {"", BuildLineKind::NOTHING},
  };
  for (const Case& c : cases) EXPECT_EQ(judge_build_line(c.line), c.kind) << c.line;
}

TEST(EntlingBuildJudge, WhichFailuresAreTriedAgainAndWhy) {
  struct Case {
    std::vector<const char*> lines;
    int code;
    const char* stopped_why;
    bool retried;
    const char* reason;
  } cases[] = {
      // A compile error waits for the next save; the log names the error.
      {{"[1/2] Building CXX object x.o", "main.kst:3:1: error: expected ;", "collect2: error: ld returned 1"},
       1,
       nullptr,
       false,
       "main.kst:3:1: error: expected ;"},
      // One compiler killed beside a module with an error: the killed one must still be built.
      {{"main.kst:3:1: error: expected ;", "c++: fatal error: Killed signal terminated program cc1plus"},
       1,
       nullptr,
       true,
       "c++: fatal error: Killed signal terminated program cc1plus"},
      {{"/usr/bin/ld: final link failed: No space left on device", "collect2: error: ld returned 1 exit status"},
       1,
       nullptr,
       true,
       "/usr/bin/ld: final link failed: No space left on device"},
      // Nothing names a source line: the first error line, else the last line, is the reason.
      {{"ninja: error: loading 'build.ninja': Permission denied", "done"},
       1,
       nullptr,
       true,
       "ninja: error: loading 'build.ninja': Permission denied"},
      {{"compiling", "still compiling"}, 3, nullptr, true, "still compiling"},
      {{}, 3, nullptr, true, ""},
      // The script itself ended by a signal, whatever its compilers said before.
      {{"main.kst:3:1: error: expected ;"}, 137, nullptr, true, "main.kst:3:1: error: expected ;"},
      // Stopped by the game for making no progress.
      {{"main.kst:3:1: error: expected ;"},
       143,
       "the build made no progress for 60 s",
       true,
       "the build made no progress for 60 s"},
  };
  for (const Case& c : cases) {
    BuildOutcome outcome;
    for (const char* line : c.lines) note_build_line(&outcome, line);
    EXPECT_EQ(build_failure_is_retried(outcome, c.code, c.stopped_why), c.retried) << c.reason;
    EXPECT_STREQ(build_failure_reason(outcome, c.stopped_why), c.reason);
  }
}

TEST(EntlingBuildJudge, ThePauseBeforeATryGrowsToAFewSeconds) {
  const int expected[] = {2000, 4000, 8000, 16000, 16000, 16000};
  for (int attempt = 1; attempt <= 6; attempt++)
    EXPECT_EQ(build_retry_pause_ms(attempt), expected[attempt - 1]) << attempt;
  EXPECT_EQ(build_retry_pause_ms(1000), 16000);
}

TEST(EntlingBuildJudge, AnyWorkOfTheBuildIsProgress) {
  // Samples a second apart: the time without progress since the last sample that differed.
  BuildWork idle{100, 5000, 3, 200};
  BuildProgress progress;
  start_build_progress(&progress, 0, idle);
  struct Sample {
    int64_t ms;
    BuildWork work;
    int64_t idle_ms;
  } samples[] = {
      {1000, idle, 1000},
      {2000, {101, 5000, 3, 200}, 0},  // CPU time
      {3000, {101, 5000, 3, 200}, 1000},
      {4000, {101, 5100, 3, 200}, 0},  // bytes read or written
      {5000, {101, 5100, 4, 200}, 0},  // a process started
      {6000, {90, 5100, 3, 200}, 0},   // one ended, its time gone with it
      {7000, {90, 5100, 3, 210}, 0},   // output
      {8000, {90, 5100, 3, 210}, 1000},
      {60000, {90, 5100, 3, 210}, 53000},
  };
  for (const Sample& s : samples) EXPECT_EQ(note_build_progress(&progress, s.ms, s.work), s.idle_ms) << s.ms;
}
