// The actor library's rebuild host without a library: the word test of the build's output, the
// source watch through "import " lines and of every other file the last build read, and the build
// run through a pipe (success, failures, a build that hangs, one that floods its output, edits
// within one second).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <regex>
#include <string>
#include "engine/log.h"
#include "engine/sysUtils.h"
#include "game/entlingReload.h"
#include "platform/platform.h"
#include "testSupport.h"

namespace {
// Whether a process has ended and only waits to be reaped by its parent (init, for what a stopped
// build leaves orphaned): it runs no more and holds nothing.
bool process_is_zombie(int pid) {
  std::string stat = read_file_text("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

// Whether the process is gone within two seconds: a build's processes are ended with a signal,
// and the kernel takes a moment to reap what the script left running.
bool process_ends_soon(int pid) {
  for (int i = 0; i < 200; i++) {
    if (kill(pid, 0) != 0 || process_is_zombie(pid)) return true;
    usleep(10000);
  }
  return false;
}

int64_t real_ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

TEST(EntlingRebuild, WordTestOnBuildLines) {
  struct Case {
    const char* line;
    bool error;
  } cases[] = {
      {"main.kst:3:1: error: expected ';' before '}' token", true},
      {"2 errors generated.", true},
      {"ERROR", true},
      {"make: *** [x] Error 1", true},
      {"(error)", true},
      {"Errors: 3", true},
      {"error", true},
      {"terror", false},
      {"stderr", false},
      {"-Werror", false},
      {"error_count = 0", false},
      {"errorless", false},
      {"errorss", false},
      {"compiling hero.kst", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(line_reports_error(c.line), c.error) << c.line;
}

namespace {
struct SourceFolder {
  std::string root;
  SourceFolder() : root(make_temp_folder() + "/") {}
  ~SourceFolder() {
    std::string cmd = "rm -rf '" + root + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", root.c_str());
  }
  void write(const std::string& name, const std::string& text) {
    std::string dir = (root + name).substr(0, (root + name).rfind('/'));
    std::string cmd = "mkdir -p '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    write_file_text(root + name, text);
  }
  std::string path(const std::string& name) const { return root + name; }
};

std::vector<std::string> watched() {
  std::vector<std::string> r;
  for (int i = 0; i < entling_watch_count(); i++) r.push_back(entling_watch_path(i));
  return r;
}
}  // namespace

TEST(EntlingRebuild, ImportLinesAreFollowedOnceEach) {
  SourceFolder src;
  src.write("main.kst",
            "/*\nimport gen.entling\nimport  objects.hero\nimport \tobjects.enemy\r\nimport\ttab.first\n*/\n"
            "Import capital.letter\n import leading.space\n#import other.word\nimport missing.file\n"
            "int x; // import not.at.start\n");
  src.write("gen/entling.kst", "/*\nimport main\nimport objects.hero\n*/\n");
  src.write("objects/hero.kst", "/*\nimport gen.entling\n*/\n");
  src.write("objects/enemy.kst", "// enemies\n");
  src.write("capital/letter.kst", "");
  src.write("tab/first.kst", "");
  src.write("leading/space.kst", "");
  src.write("other/word.kst", "");
  src.write("not/at/start.kst", "");
  watch_entling_sources(src.root.c_str(), "main.kst");
  std::vector<std::string> expect = {src.path("main.kst"), src.path("gen/entling.kst"), src.path("objects/hero.kst"),
                                     src.path("objects/enemy.kst")};
  EXPECT_EQ(watched(), expect);
}

TEST(EntlingRebuild, TailOfALongLineIsNoImport) {
  SourceFolder src;
  src.write("main.kst", "// " + std::string(252, 'x') + "import tail.piece\nimport real.one\n");
  src.write("tail/piece.kst", "");
  src.write("real/one.kst", "");
  watch_entling_sources(src.root.c_str(), "main.kst");
  std::vector<std::string> expect = {src.path("main.kst"), src.path("real/one.kst")};
  EXPECT_EQ(watched(), expect);
}

TEST(EntlingRebuild, AFifoIsNotOpened) {
  SourceFolder src;
  src.write("main.kst", "/*\nimport pipe\n*/\n");
  ASSERT_EQ(mkfifo(src.path("pipe.kst").c_str(), 0600), 0);
  watch_entling_sources(src.root.c_str(), "main.kst");  // would wait for a writer for ever
  EXPECT_EQ(entling_watch_count(), 1);
}

namespace {
// A source folder with a build script, the program folder pointing at a folder of its own, and the
// build's standard output captured.
class BuildRun : public testing::Test {
 protected:
  SourceFolder src, bin;
  char saved_app_path[sizeof(app_path)];
  std::string out;

  void SetUp() override {
    memcpy(saved_app_path, app_path, sizeof(app_path));
    snprintf(app_path, sizeof(app_path), "%s", bin.root.c_str());
    src.write("main.kst", "/*\nimport part\n*/\n");
    src.write("part.kst", "int part;\n");
    set_error_message(nullptr);
    entling_rebuild_idle_limit_ms = 60 * 1000;
    entling_rebuild_hang_ms = 5 * 1000;
    watch_entling_sources(src.root.c_str(), "main.kst");
  }
  void TearDown() override {
    unload_entling_library();  // ends a build left running
    set_error_message(nullptr);
    entling_rebuild_idle_limit_ms = 60 * 1000;
    entling_rebuild_hang_ms = 5 * 1000;
    memcpy(app_path, saved_app_path, sizeof(app_path));
  }
  // The script the game found at start-up (the script is watched as any file a build reads).
  void script(const std::string& body) {
    src.write("rebuild_dll.bat", body);
    watch_entling_sources(src.root.c_str(), "main.kst");
  }
  // The script saved while the game runs.
  void edit_script(const std::string& body) { src.write("rebuild_dll.bat", body); }
  // Moves a source's time by a nanosecond step inside the same second.
  void touch_within_second(const std::string& name, long ns) {
    struct timespec t[2] = {{1700000000, ns}, {1700000000, ns}};
    ASSERT_EQ(utimensat(AT_FDCWD, src.path(name).c_str(), t, 0), 0);
  }
  // Polls the build to its end; returns the number of polls that found it still running.
  int run_build() {
    testing::internal::CaptureStdout();
    int running = 0;
    for (int i = 0; i < 20000 && rebuild_entling_library(); i++) {
      running++;
      usleep(1000);
    }
    out = testing::internal::GetCapturedStdout();
    return running;
  }
  // Once the build's processes all wait (the file a script writes before it waits is there), a
  // poll a second later on the tests' clock takes the sample of their work that later ones are
  // compared with.
  void sample_waiting_build(const std::string& written_before_wait) {
    for (int i = 0; i < 500 && read_file_text(src.path(written_before_wait)).empty(); i++) usleep(10000);
    usleep(100000);
    plat_null_advance_counter(time_ticks_per_sec());
    EXPECT_TRUE(rebuild_entling_library());
  }
  void advance_s(int s) { plat_null_advance_counter(time_ticks_per_sec() * s); }
};
}  // namespace

// The list of the files the last build read, a FIFO in its place: never waited on (a wait ends at
// the alarm), and the sources are watched all the same.
TEST_F(BuildRun, AFifoInPlaceOfTheBuildsInputListIsNotWaitedOn) {
  ASSERT_EQ(mkfifo(bin.path("entling_build_inputs.txt").c_str(), 0600), 0);
  EXPECT_EXIT(
      {
        alarm(5);
        watch_entling_sources(src.root.c_str(), "main.kst");
        _exit(entling_watch_count() == 2 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(BuildRun, NoChangeStartsNoBuild) {
  script("touch ran\n");
  EXPECT_EQ(run_build(), 0);
  EXPECT_FALSE(file_exists(src.path("ran")));
}

TEST_F(BuildRun, GoodBuildEchoesItsLinesAndLogsItsTime) {
  script("echo \"compiling in $(pwd)\"\necho \"program folder $ASCENDA_PROGRAM_DIR\"\nsleep 0.3\nexit 0\n");
  touch_within_second("part.kst", 100);
  EXPECT_GT(run_build(), 0);
  EXPECT_NE(out.find("=== rebuilding entling DLL"), std::string::npos) << out;
  // The script runs in the source folder; the program's own folder is untouched.
  std::string src_real = src.root.substr(0, src.root.size() - 1);
  char real[4096];
  ASSERT_TRUE(realpath(src_real.c_str(), real));
  EXPECT_NE(out.find(std::string("compiling in ") + real + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("program folder " + bin.root + "\n"), std::string::npos) << out;
  // Beside the time to the poll that found the build ended (the unit tests' clock stands still),
  // the build's own time, from its start to its exit.
  int polled_ms = -1, build_ms = -1;
  size_t done = out.find("=== DLL rebuild done in ");
  ASSERT_NE(done, std::string::npos) << out;
  ASSERT_EQ(sscanf(out.c_str() + done, "=== DLL rebuild done in %d ms (build %d ms)\n", &polled_ms, &build_ms), 2)
      << out;
  EXPECT_EQ(polled_ms, 0);
  EXPECT_GE(build_ms, 300);
  EXPECT_LT(build_ms, 10000);
  EXPECT_FALSE(has_error_message());
}

TEST_F(BuildRun, FailuresGoToTheScreen) {
  // A failure that no line of a file explains is tried again, and says so.
  struct Case {
    const char* body;
    int code;
    const char* screen;
  } cases[] = {
      {"echo 'main.kst:3:1: error: expected ;'\necho 'note: -Werror is off'\nexit 1\n", 1,
       "main.kst:3:1: error: expected ;\nentling rebuild failed!!!"},
      {"echo 'compiling'\nexit 3\n", 3, "entling rebuild failed!!!\nretrying in 2 s: compiling"},
      // The last line without a line feed still counts.
      {"printf 'ld: 2 errors'\nexit 1\n", 1, "ld: 2 errors\nentling rebuild failed!!!\nretrying in 2 s: ld: 2 errors"},
  };
  long ns = 100;
  for (const Case& c : cases) {
    script(c.body);
    touch_within_second("part.kst", ns += 100);
    run_build();
    EXPECT_STREQ(get_error_message(), c.screen) << c.body;
    unload_entling_library();  // forgets the retry
    watch_entling_sources(src.root.c_str(), "main.kst");
    char logged[64];
    snprintf(logged, sizeof(logged), "!!! failed to rebuild entling DLL (code %d)", c.code);
    EXPECT_NE(out.find(logged), std::string::npos) << out;
    EXPECT_EQ(out.find("=== DLL rebuild done"), std::string::npos) << out;
  }
}

TEST_F(BuildRun, OnlyTheExitCodeSaysABuildFailed) {
  // A build that exits with 0 succeeded, whatever words its output holds: a warning that names a
  // variable "error" is still a warning. Its lines still reach the screen, and what it published
  // stays for the swap.
  const char* lines[] = {
      "main.kst:5:7: warning: unused variable 'error' [-Wunused-variable]",
      "hero.kst:9:3: warning: 'errors' may be used uninitialized",
      "ninja: error: nothing wrong, just a word",
  };
  long ns = 100;
  for (const char* line : lines) {
    script(std::string("echo \"") + line + "\"\necho built > \"${ASCENDA_PROGRAM_DIR}entling_new.dll\"\nexit 0\n");
    touch_within_second("part.kst", ns += 100);
    run_build();
    EXPECT_NE(out.find("=== DLL rebuild done in "), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("!!! failed to rebuild entling DLL"), std::string::npos) << line << "\n" << out;
    EXPECT_STREQ(get_error_message(), line);
    EXPECT_TRUE(file_exists(bin.path("entling_new.dll"))) << line;
    ASSERT_EQ(remove(bin.path("entling_new.dll").c_str()), 0);
  }
}

TEST_F(BuildRun, TwoEditsWithinOneSecondBothBuild) {
  script("echo built >> count\n");
  touch_within_second("part.kst", 100);
  run_build();
  touch_within_second("part.kst", 200);
  run_build();
  EXPECT_EQ(read_file_text(src.path("count")), "built\nbuilt\n");
}

TEST_F(BuildRun, NewImportJoinsTheWatch) {
  script("exit 0\n");
  src.write("extra.kst", "");
  src.write("main.kst", "/*\nimport part\nimport extra\n*/\n");
  run_build();
  EXPECT_EQ(entling_watch_count(), 3);
}

TEST_F(BuildRun, AHangingBuildNeverBlocksAndIsStoppedAtItsLimit) {
  // A half line, then a child that keeps the pipe open and sleeps.
  script("printf 'half a line'\nsleep 60 &\necho $! > sleeper\nwait\n");
  touch_within_second("part.kst", 100);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(rebuild_entling_library());
  for (int i = 0; i < 20; i++) {
    usleep(10000);
    EXPECT_TRUE(rebuild_entling_library());  // returns at once, the build still running
  }
  EXPECT_FALSE(reload_entling(false));
  entling_rebuild_idle_limit_ms = 1000;
  sample_waiting_build("sleeper");  // the unit tests' clock only moves when told
  advance_s(2);
  EXPECT_FALSE(rebuild_entling_library());
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("half a line"), std::string::npos) << out;
  // Stopped for making no progress, which no source line explains: tried again after a pause.
  EXPECT_TRUE(std::regex_search(out, std::regex("!!! failed to rebuild entling DLL \\(code [0-9]+\\): the build made "
                                                "no progress for [23] s\n")))
      << out;
  EXPECT_TRUE(
      std::regex_match(std::string(get_error_message()),
                       std::regex("entling rebuild failed!!!\nretrying in 2 s: the build made no progress for [23] s")))
      << get_error_message();
  // The whole group ended, the sleeper the script started included.
  int sleeper = atoi(read_file_text(src.path("sleeper")).c_str());
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(process_ends_soon(sleeper));
}

TEST_F(BuildRun, ABackgroundJobHoldingThePipeDoesNotKeepTheBuildRunning) {
  script("sleep 60 &\necho $! > holder\necho 'compiled'\nexit 0\n");
  touch_within_second("part.kst", 100);
  run_build();
  kill(atoi(read_file_text(src.path("holder")).c_str()), SIGKILL);
  EXPECT_NE(out.find("compiled\n"), std::string::npos) << out;
  EXPECT_NE(out.find("=== DLL rebuild done in "), std::string::npos) << out;
}

TEST_F(BuildRun, WhileABuildRunsNothingIsSwapped) {
  script("sleep 60\n");
  write_file_text(bin.path("entling_new.dll"), "not yet");
  touch_within_second("part.kst", 100);
  EXPECT_FALSE(reload_entling(false));
  EXPECT_FALSE(reload_entling(false));
  EXPECT_TRUE(file_exists(bin.path("entling_new.dll")));
}

TEST_F(BuildRun, TenMegabytesOfErrorsKeepTheScreenMessageSmall) {
  script("yes 'main.kst:1:1: error: flood of messages' | head -c 10000000\nexit 1\n");
  touch_within_second("part.kst", 100);
  run_build();
  EXPECT_NE(out.find("error: flood of messages"), std::string::npos);
  EXPECT_GT(out.size(), 9000000u);  // all of it was read and echoed
  EXPECT_LT(strlen(get_error_message()), 10000u);
  std::string screen = get_error_message();
  EXPECT_EQ(screen.substr(screen.size() - 29), "...\nentling rebuild failed!!!");
}

TEST_F(BuildRun, ASourceSavedDuringTheBuildIsBuiltAgain) {
  // The first build saves a source while it runs, as an editor would: one more build follows (the
  // script marks the changed module by its bytes, so the build tool compiles it again).
  script(
      "echo run >> runs\n"
      "if [ ! -f edited ]; then touch edited; echo 'int part2;' >> part.kst; fi\n");
  touch_within_second("part.kst", 100);
  run_build();
  run_build();
  run_build();  // nothing changed since: no third build
  EXPECT_EQ(read_file_text(src.path("runs")), "run\nrun\n");
}

TEST_F(BuildRun, ADeletedSourceIsWatchedUntilItComesBack) {
  script("echo built >> count\n");
  std::string text = read_file_text(src.path("part.kst"));
  ASSERT_EQ(unlink(src.path("part.kst").c_str()), 0);
  run_build();  // the loss is a change: built (and in a real build, failed)
  EXPECT_EQ(run_build(), 0);
  EXPECT_EQ(read_file_text(src.path("count")), "built\n");
  src.write("part.kst", text);
  run_build();
  EXPECT_EQ(read_file_text(src.path("count")), "built\nbuilt\n");
  EXPECT_EQ(entling_watch_count(), 2);  // watched again
}

TEST_F(BuildRun, ANewEditEndsABuildThatHangs) {
  // The first build hangs in a child of its own; the second one finishes.
  script(
      "if [ -f hung ]; then echo 'second build'; exit 0; fi\n"
      "touch hung\nsleep 60 &\necho $! > sleeper\nwait\n");
  entling_rebuild_hang_ms = 1000;
  touch_within_second("part.kst", 100);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(rebuild_entling_library());
  sample_waiting_build("sleeper");
  advance_s(5);
  EXPECT_TRUE(rebuild_entling_library());  // no progress, but no newer edit: it may go on
  touch_within_second("part.kst", 200);
  advance_s(1);
  EXPECT_TRUE(rebuild_entling_library());  // stopped, and the new build started
  out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_search(
      out,
      std::regex("!!! DLL rebuild stopped after 7000 ms, no progress for [67]000 ms: a newer edit starts a new build")))
      << out;
  size_t first = out.find("=== rebuilding entling DLL");
  EXPECT_NE(out.find("=== rebuilding entling DLL", first + 1), std::string::npos) << out;
  int sleeper = atoi(read_file_text(src.path("sleeper")).c_str());
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(process_ends_soon(sleeper));  // its whole process group ended
  // The second build may end within the poll that started it: its lines are in either part.
  std::string stopped = out;
  run_build();
  out = stopped + out;
  EXPECT_NE(out.find("second build"), std::string::npos) << out;
  EXPECT_NE(out.find("=== DLL rebuild done in "), std::string::npos) << out;
}

TEST_F(BuildRun, ANewEditEndsEveryProcessOfAHungBuildAndTheNextBuildGetsItsLock) {
  // As the real script does, the build holds a lock for its tree, and what it starts inherits it.
  // Its stand-in compiler runs in a process group of its own, as a build tool puts each job, and
  // hangs reading a FIFO nobody writes. Ending the script's group alone leaves the compiler
  // holding the lock, and the next build waits for it for ever.
  script(
      "exec 9>build.lock\nflock 9\n"
      "if [ -f hung ]; then echo 'second build'; exit 0; fi\n"
      "touch hung\nmkfifo never_written\n"
      "perl -e 'setpgrp(0, 0); exec @ARGV' sh -c 'echo $$ > compiler; exec cat never_written' &\n"
      "wait\n");
  entling_rebuild_hang_ms = 1000;
  touch_within_second("part.kst", 100);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(rebuild_entling_library());
  sample_waiting_build("compiler");
  int compiler = atoi(read_file_text(src.path("compiler")).c_str());
  advance_s(5);
  touch_within_second("part.kst", 200);
  EXPECT_TRUE(rebuild_entling_library());  // the hung build stopped, the next one started
  // Real time: the next build runs as soon as the old one's processes are gone.
  auto start = std::chrono::steady_clock::now();
  bool ended = false;
  while (!ended && real_ms_since(start) < 10000) {
    ended = !rebuild_entling_library();
    usleep(10000);
  }
  out = testing::internal::GetCapturedStdout();
  ASSERT_GT(compiler, 0);
  bool compiler_ended = process_ends_soon(compiler);
  if (!compiler_ended) kill(compiler, SIGKILL);
  EXPECT_TRUE(compiler_ended);
  EXPECT_TRUE(ended) << out;
  EXPECT_NE(out.find("second build"), std::string::npos) << out;
  EXPECT_NE(out.find("=== DLL rebuild done in "), std::string::npos) << out;
}

TEST_F(BuildRun, TheBuildSpeaksInTheCLocale) {
  // A compiler in a UTF-8 locale quotes with curly marks, which the on-screen font cannot show.
  const char* saved = getenv("LC_ALL");
  std::string saved_value = saved ? saved : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  script("printf 'int x = ;\\n' > bad.c\ncc -fsyntax-only bad.c\necho \"lc_all=$LC_ALL\"\n");
  touch_within_second("part.kst", 100);
  run_build();
  if (saved) setenv("LC_ALL", saved_value.c_str(), 1);
  else unsetenv("LC_ALL");
  EXPECT_NE(out.find("lc_all=C\n"), std::string::npos) << out;
  std::string screen = get_error_message();
  EXPECT_NE(screen.find("before ';' token"), std::string::npos) << screen;
  for (unsigned char c : screen) EXPECT_LT(c, 0x80) << screen;
}

TEST_F(BuildRun, ABuildThatFailedOutsideTheSourcesRunsAgainOnceThatIsMended) {
  // The script itself is broken (it ends before it builds anything): the edit fails, as it should,
  // and nothing more runs until something changes; mending the script is such a change.
  script("echo run >> runs\nexit 3\n");
  touch_within_second("part.kst", 100);
  run_build();
  EXPECT_NE(out.find("!!! failed to rebuild entling DLL (code 3)"), std::string::npos) << out;
  EXPECT_EQ(run_build(), 0);  // not tried again unchanged
  edit_script("echo run >> runs\necho mended >> runs\n");
  EXPECT_GT(run_build(), 0);
  EXPECT_NE(out.find("=== DLL rebuild done in "), std::string::npos) << out;
  EXPECT_EQ(read_file_text(src.path("runs")), "run\nrun\nmended\n");
  EXPECT_EQ(run_build(), 0);
}

TEST_F(BuildRun, EveryFileTheLastBuildReadIsWatched) {
  // The script lists what its build read in the program folder, as the real one does from the
  // compiler's dependency output: a header a module reaches by #include alone (no import line),
  // the build's configuration. A change to any of them builds again; the first build of a list
  // ran before the game watched it, so a listed file saved while that build ran builds again too.
  src.write("objects/shared.kst", "inline int shared() { return 1; }\n");
  write_file_text(bin.path("entling_build.cfg"), "COMPILER=cc\n");
  // Saved long before the build: a file stamped in the build's first moment counts as changed.
  struct timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
  for (const std::string& f : {src.path("objects/shared.kst"), bin.path("entling_build.cfg")})
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), old, 0), 0);
  script(
      "echo run >> runs\n"
      "printf '%s\\n' \"$(pwd -P)/objects/shared.kst\" \"$ASCENDA_PROGRAM_DIR/entling_build.cfg\" "
      "\"$(pwd -P)/not/there.kst\" > \"$ASCENDA_PROGRAM_DIR/entling_build_inputs.txt\"\n"
      "if [ -f save_during_build ]; then rm save_during_build; echo '// saved' >> objects/shared.kst; fi\n");
  struct Case {
    const char* what;
    std::string path;
    const char* text;
  } cases[] = {
      {"a header reached by #include alone", src.path("objects/shared.kst"), "inline int shared() { return 2; }\n"},
      {"the build's configuration", bin.path("entling_build.cfg"), "COMPILER=c++\n"},
      {"a file the build read that was missing", src.path("not/there.kst"), "// here now\n"},
  };
  touch_within_second("part.kst", 100);
  run_build();  // the first build lists what it read
  EXPECT_EQ(run_build(), 0);
  std::string runs = "run\n";
  for (const Case& c : cases) {
    std::string dir = c.path.substr(0, c.path.rfind('/'));
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    write_file_text(c.path, c.text);
    EXPECT_GT(run_build(), 0) << c.what;
    EXPECT_EQ(run_build(), 0) << c.what;  // once
    EXPECT_EQ(read_file_text(src.path("runs")), runs += "run\n") << c.what;
  }
  // A listed file saved while the build that read it ran: built again.
  src.write("save_during_build", "");
  touch_within_second("part.kst", 200);
  run_build();
  run_build();
  EXPECT_EQ(run_build(), 0);
  EXPECT_EQ(read_file_text(src.path("runs")), runs + "run\nrun\n");
}

TEST_F(BuildRun, AFailureNoSourceLineExplainsIsTriedAgainAfterAGrowingPause) {
  // The compiler is killed in the first two builds (as by the kernel's memory killer, or by hand),
  // then the third goes through: no file is saved meanwhile. The log keeps the compiler's words.
  script(
      "echo run >> runs\n"
      "if [ $(wc -l < runs) -le 2 ]; then\n"
      "  echo 'c++: fatal error: Killed signal terminated program cc1plus'; exit 1\n"
      "fi\n"
      "echo built\n");
  const char* killed = "c++: fatal error: Killed signal terminated program cc1plus";
  touch_within_second("part.kst", 100);
  run_build();
  EXPECT_NE(out.find(std::string("!!! failed to rebuild entling DLL (code 1): ") + killed), std::string::npos) << out;
  EXPECT_STREQ(get_error_message(),
               (std::string(killed) + "\nentling rebuild failed!!!\nretrying in 2 s: " + killed).c_str());
  struct Step {
    int advance_s;
    bool builds;
    const char* runs;
  } steps[] = {
      {0, false, "run\n"},
      {1, false, "run\n"},
      {1, true, "run\nrun\n"},  // 2 s
      {3, false, "run\nrun\n"},
      {1, true, "run\nrun\nrun\n"},    // then 4 s
      {60, false, "run\nrun\nrun\n"},  // built: no more tries
  };
  std::string all;
  for (const Step& s : steps) {
    advance_s(s.advance_s);
    EXPECT_EQ(run_build() > 0, s.builds) << s.runs << out;
    EXPECT_EQ(read_file_text(src.path("runs")), s.runs);
    all += out;
  }
  EXPECT_NE(all.find("=== entling rebuild retrying in 4 s: "), std::string::npos) << all;
  EXPECT_NE(all.find("built\n"), std::string::npos) << all;
  EXPECT_NE(all.find("=== DLL rebuild done in "), std::string::npos) << all;
}

TEST_F(BuildRun, ACompileErrorWaitsForTheNextSave) {
  script("echo run >> runs\necho 'part.kst:1:5: error: expected initializer'\nexit 1\n");
  touch_within_second("part.kst", 100);
  run_build();
  EXPECT_NE(out.find("!!! failed to rebuild entling DLL (code 1): part.kst:1:5: error: expected initializer"),
            std::string::npos)
      << out;
  EXPECT_EQ(std::string(get_error_message()).find("retrying"), std::string::npos) << get_error_message();
  advance_s(120);
  EXPECT_EQ(run_build(), 0);
  touch_within_second("part.kst", 200);
  EXPECT_GT(run_build(), 0);
  EXPECT_EQ(read_file_text(src.path("runs")), "run\nrun\n");
}
