// Log rotation, fatal errors, the visual log and the error message.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include "engine/app.h"
#include "engine/d3d_vbuf.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/sharedHeap.h"
#include "engine/sqbind.h"
#include "platform/platform.h"
#include "testSupport.h"

class Log : public DataFolderTest {
 protected:
  void TearDown() override {
    num_debug_log_files = 5;
    DataFolderTest::TearDown();
  }
  void run(const char* line) {
    debug("%s", line);
    close_debug_log();  // the next message starts a new run of the log
  }
};

TEST_F(Log, SixRunsKeepTheFiveNewestLogs) {
  for (int i = 1; i <= 6; i++) run(("run " + std::to_string(i)).c_str());
  EXPECT_EQ(read_file_text(dataPath("log.txt")), "run 6\n");
  EXPECT_EQ(read_file_text(dataPath("log01.txt")), "run 5\n");
  EXPECT_EQ(read_file_text(dataPath("log02.txt")), "run 4\n");
  EXPECT_EQ(read_file_text(dataPath("log03.txt")), "run 3\n");
  EXPECT_EQ(read_file_text(dataPath("log04.txt")), "run 2\n");
  EXPECT_FALSE(file_exists(dataPath("log05.txt")));
}

TEST_F(Log, WithOneLogFileItIsSimplyReplaced) {
  num_debug_log_files = 1;
  run("first");
  run("second");
  EXPECT_EQ(read_file_text(dataPath("log.txt")), "second\n");
  EXPECT_FALSE(file_exists(dataPath("log01.txt")));
}

TEST_F(Log, PartialLinesAndAFolderThatCannotBeMade) {
  debug_("a%d", 1);
  debug_("b");
  debug("c");
  close_debug_log();
  EXPECT_EQ(read_file_text(dataPath("log.txt")), "a1bc\n");
  // The data folder's place is taken by a file: the log goes to standard output only, and the next
  // message tries again.
  std::string other = make_temp_folder();
  write_file_text(other + "/ASCENDA", "file");
  setenv("APPDATA", other.c_str(), 1);
  debug("to stdout only");
  debug("again");
  EXPECT_EQ(read_file_text(other + "/ASCENDA"), "file");
  setenv("APPDATA", root.c_str(), 1);
}

// The log is created new at every start: a link in its place is never written through (its target
// neither overwritten nor created), a FIFO never waited on. Each is left as it is, said once on
// standard error, and the log goes to standard output only. Bounded by an alarm, so a log that
// waits fails the test rather than hanging it.
TEST_F(Log, ALinkOrAFifoInTheLogsPlaceIsLeftAsItIs) {
  num_debug_log_files = 1;  // no rotation moves it away first
  const std::string victim = root + "/victim.txt";
  for (const char* kind : {"link", "dangling", "fifo"}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(system(("rm -rf '" + root + "/ASCENDA' '" + victim + "'").c_str()), 0);
    mkdir((root + "/ASCENDA").c_str(), 0755);
    std::string log = dataPath("log.txt");
    if (strcmp(kind, "dangling") != 0) write_file_text(victim, "the user's own text\n");
    if (!strcmp(kind, "fifo")) ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
    else ASSERT_EQ(symlink("../victim.txt", log.c_str()), 0);
    EXPECT_EXIT(
        {
          alarm(5);
          debug("a line");
          _exit(0);
        },
        testing::ExitedWithCode(0), "can't open the log file '.*log.txt': not a regular file");
    struct stat st;
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(!strcmp(kind, "fifo") ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    if (!strcmp(kind, "dangling")) EXPECT_FALSE(file_exists(victim));
    else EXPECT_EQ(read_file_text(victim), "the user's own text\n");
  }
}

TEST(LogQuoting, EscapesCutsAndNeverPassesTheBuffer) {
  // A text ends at its terminator even after a UTF-8 lead byte: what lies beyond must not be shown.
  const char lead_at_end[] = "a\xC3\0\x80Z";
  struct Case {
    const char* prefix;
    const char* text;
    int size;
    const char* expected;
    bool whole;
  } cases[] = {
      {"", "a\xC3\x1B[2Jb", 64, "'a\xC3\\x1B[2Jb'", true},  // the escape is escaped after a lead byte
      {"", lead_at_end, 64, "'a\xC3'", true},
      {"", "\xE2\x82", 64, "'\xE2\x82'", true},
      {"", "caf\xC3\xA9\\\x7F", 64, "'caf\xC3\xA9\\\\\\x7F'", true},
      {"", "abc", 6, "'abc'", true},  // exactly as long as the buffer
      {"k=", "abc", 8, "k='abc'", true},
      {"", "abcd", 6, "'...", false},
      {"", "abcdefghij", 9, "'abc...", false},
      {"",
       "ab\xC3\xA9"
       "cd",
       8, "'ab...", false},  // a character goes whole or not at all
      {"", "abc", 5, "", false},
  };
  for (const Case& c : cases) {
    char out[80];
    memset(out, '#', sizeof(out));
    snprintf(out, size_t(c.size), "%s", c.prefix);
    EXPECT_EQ(append_quoted_for_log(out, c.size, c.text), c.whole) << c.expected;
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(out[c.size], '#') << c.expected;
  }
  // Every buffer size for texts with escapes and wide characters: nothing is written past the
  // buffer, and a text is either whole with its closing quote or cut with the mark.
  for (const char* text : {"abc", "\x1B[2J", "\xE2\x82\xAC\xE2\x82\xAC", "a\\b", lead_at_end})
    for (int size = 1; size < 24; size++) {
      char out[32];
      memset(out, '#', sizeof(out));
      out[0] = 0;
      bool whole = append_quoted_for_log(out, size, text);
      EXPECT_EQ(out[size], '#') << text << " in " << size;
      ASSERT_LT(strlen(out), size_t(size)) << text << " in " << size;
      std::string shown = out;
      if (whole) {
        EXPECT_EQ(shown.back(), '\'') << shown;
      } else if (!shown.empty()) {
        EXPECT_EQ(shown.substr(shown.size() - 3), "...") << shown;
      }
    }
}

TEST(ErrorMessage, SetAppendAndClear) {
  set_error_message(nullptr);
  EXPECT_FALSE(has_error_message());
  append_error_message("abc", -1);
  EXPECT_STREQ(get_error_message(), "abc");
  append_error_message("defgh", 3);
  EXPECT_STREQ(get_error_message(), "abc\ndef");
  append_error_message("zzz", 0);
  append_error_message(nullptr, 5);
  EXPECT_STREQ(get_error_message(), "abc\ndef");
  set_error_message("replaced");
  EXPECT_STREQ(get_error_message(), "replaced");
  set_error_message("");
  EXPECT_FALSE(has_error_message());
  EXPECT_STREQ(get_error_message(), "");
}

TEST(VisualLog, KeepsTheNewestHundredLines) {
  clear_visual_log();
  for (int i = 0; i < 101; i++) visual_log("line %d", i);
  ASSERT_EQ(visual_log_count(), 100);
  EXPECT_STREQ(visual_log_line(0), "line 1");
  EXPECT_STREQ(visual_log_line(99), "line 100");
  visual_log("%s", std::string(200, 'x').c_str());  // does not fit 127 characters: an empty line
  EXPECT_STREQ(visual_log_line(99), "");
  clear_visual_log();
  EXPECT_EQ(visual_log_count(), 0);
}

class Fatal : public DataFolderTest {};

TEST_F(Fatal, ReportsEverywhereShutsDownAndExitsWith100) {
  EXPECT_EXIT(
      {
        debug("before");
        fatal("bad thing %d", 42);
      },
      testing::ExitedWithCode(100), "\n\nbad thing 42\n");
  std::string log = read_file_text(dataPath("log.txt"));
  EXPECT_NE(log.find("before\nERROR: bad thing 42\nclosing...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("closed all systems\n"), std::string::npos) << log;
}

TEST_F(Fatal, AssertionsNameFileLineAndExpression) {
  EXPECT_EXIT(
      {
        int n = -1;
        ASSERT_AT("cont/dynArray", 52, n>=0);
      },
      testing::ExitedWithCode(100), "cont/dynArray\\(52\\): failed ASSERT\\(n>=0\\)");
  EXPECT_EXIT(ASSERT(1 + 1 == 3), testing::ExitedWithCode(100),
                     "tests/unit/log_test.cpp\\([0-9]+\\): failed ASSERT\\(1 \\+ 1 == 3\\)");
}

TEST_F(Fatal, AMessageBoxIsShownWithTheWindowTitle) {
  EXPECT_EXIT(fatal("boxed"), testing::ExitedWithCode(100), "\\[message box\\] ASCENDA! 0.11 - FATAL ERROR: boxed");
}

TEST_F(Fatal, LongMessagesReachTheLogWhole) {
  std::string msg(6000, 'm');
  EXPECT_EXIT(fatal("%s", msg.c_str()), testing::ExitedWithCode(100), "mmmm");
  std::string log = read_file_text(dataPath("log.txt"));
  EXPECT_NE(log.find("ERROR: " + msg + "\n"), std::string::npos);
}

TEST_F(Fatal, AFatalErrorDuringShutdownDoesNotShutDownAgain) {
  EXPECT_EXIT(
      {
        debug("start");
        shutdown_app();
        fatal("late failure");
      },
      testing::ExitedWithCode(100), "late failure");
  std::string log = read_file_text(dataPath("log.txt"));
  size_t first = log.find("closing...");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("closing...", first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: late failure"), std::string::npos);
}

namespace {
// A device buffer that fails fatally when it is freed: the shutdown's mesh step meets it.
class BufferFailingOnFree : public IDirect3DVertexBuffer9 {
 public:
  HRESULT Lock(UINT, UINT, void**, DWORD) override { return D3D_OK; }
  HRESULT Unlock() override { return D3D_OK; }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC*) override { return D3D_OK; }
  ~BufferFailingOnFree() override { fatal("lost the vertex buffer while freeing it"); }
};

void add_mesh_failing_on_free() {
  static VertexBuffer vb = {new BufferFailingOnFree, 64, 0, 1};
  Mesh* m = (Mesh*)dlmalloc(sizeof(Mesh));
  new (m) Mesh();
  m->vb = &vb;
  m->ib = nullptr;
  mesh_list.push_back(m);
}
}  // namespace

TEST_F(Fatal, AFatalErrorInsideAShutdownStepEndsTheProcessWithoutStartingTheShutdownAgain) {
  EXPECT_EXIT(
      {
        debug("start");
        add_mesh_failing_on_free();
        shutdown_app();
        debug("shutdown returned");
        exit(0);
      },
      testing::ExitedWithCode(100), "lost the vertex buffer while freeing it");
  std::string log = read_file_text(dataPath("log.txt"));
  size_t first = log.find("closing...");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("closing...", first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("closed misc stuff\nERROR: lost the vertex buffer while freeing it\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("freed all meshes"), std::string::npos) << log;  // the failed step never finished
  EXPECT_EQ(log.find("shutdown returned"), std::string::npos) << log;
}

// ---- what reaches the log file, and when

TEST_F(Log, ScriptOutputAndErrorReportsReachTheFileAtOnce) {
  debug("start");
  HSQUIRRELVM vm = sqbind::open_vm(1024);
  const char* text = "print(\"from the script\\n\")\nlocal x = null.y\n";
  ASSERT_TRUE(sqbind::compile_buffer(vm, text, int(strlen(text)), "s.nut"));
  sq_pushroottable(vm);
  EXPECT_TRUE(SQ_FAILED(sq_call(vm, 1, SQFalse, SQTrue)));
  sq_poptop(vm);
  // Read while the log is still open: nothing may wait in a buffer for the next engine line.
  std::string now = read_file_text(dataPath("log.txt"));
  EXPECT_NE(now.find("from the script\n"), std::string::npos) << now;
  EXPECT_NE(now.find("s.nut(2): ERROR: "), std::string::npos) << now;
  EXPECT_NE(now.find("\nLOCALS\n"), std::string::npos) << now;
  sqbind::close_vm(vm);
}

TEST_F(Log, OneRunsLogStopsAtItsLimitAndSaysSo) {
  // Lines and a text far over the limit, formatted and plain: the file keeps what fits, ends with
  // the line that says why, and takes nothing more this run; standard output has it all. The next
  // run writes again.
  num_debug_log_files = 1;
  size_t saved = debug_log_limit;
  debug_log_limit = 4096;
  std::string line(99, 'a'), huge(100000, 'b');
  testing::internal::CaptureStdout();
  for (int i = 0; i < 30; i++) debug("%s", line.c_str());
  debug_("%s", huge.c_str());
  debug("%d", 42);
  debug_("tail");
  std::string out = testing::internal::GetCapturedStdout();
  close_debug_log();
  std::string file = read_file_text(dataPath("log.txt"));
  EXPECT_EQ(file.rfind(line + "\n" + line + "\n", 0), 0u);
  EXPECT_LT(file.size(), 4096u + 200u);
  EXPECT_EQ(file.find('b'), std::string::npos);
  const std::string said =
      "\nthe log has reached its limit of 4 KB for one run: nothing more is written to this file\n";
  ASSERT_GE(file.size(), said.size());
  EXPECT_EQ(file.substr(file.size() - said.size()), said);
  EXPECT_NE(out.find(huge + "42\ntail"), std::string::npos);
  run("next run");
  EXPECT_EQ(read_file_text(dataPath("log.txt")), "next run\n");
  debug_log_limit = saved;
}

TEST_F(Log, ALogThatCannotBeWrittenIsSaidOnceOnStandardError) {
  // Full disk: in a child whose files may not grow past one byte, its standard error into a pipe
  // (a file would be bound by the same limit).
  num_debug_log_files = 1;
  mkdir((root + "/ASCENDA").c_str(), 0755);
  std::string log = dataPath("log.txt");
  EXPECT_EXIT(
      {
        int p[2];
        if (pipe(p) != 0) _exit(2);
        dup2(p[1], 2);
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 1;
        setrlimit(RLIMIT_FSIZE, &limit);
        debug("one");
        debug("two");
        debug("three");
        close(p[1]);
        close(2);
        char buf[4096];
        ssize_t n = read(p[0], buf, sizeof(buf) - 1);
        std::string err(buf, size_t(n > 0 ? n : 0));
        size_t first = err.find("can't write the log file '" + log + "'");
        _exit(first != std::string::npos && first == err.rfind("can't write the log file") ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");

  // A data folder that cannot be made: said once, however many lines follow.
  std::string other = make_temp_folder();
  write_file_text(other + "/ASCENDA", "file");
  setenv("APPDATA", other.c_str(), 1);
  testing::internal::CaptureStderr();
  debug("a");
  debug("b");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("can't open the log file"), std::string::npos) << err;
  EXPECT_EQ(err.find("can't open the log file"), err.rfind("can't open the log file")) << err;
  setenv("APPDATA", root.c_str(), 1);
}
