// Loading, rebuilding and swapping the actor library while the game runs.
//
// Sections: the source watch (every file reachable through "import " lines and every other file the
// last build read, compared by full nanosecond times); the build (a shell script in the source
// folder, run as a child process whose output is read without ever waiting and echoed, error lines
// going to the screen; one that failed for a reason outside the sources tried again, one whose
// processes make no progress ended); the swap (the fresh file is loaded on its own and checked
// first, so a broken or incompatible build leaves the running library alone); load and unload at
// start-up and shutdown.
#include "game/entlingReload.h"
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include "engine/cont/dynArray.h"
#include "engine/log.h"
#include "engine/sysUtils.h"
#include "game/entlingBind.h"
#include "game/entlingBuildJudge.h"
#include "game/entlingSourceRecord.h"
#include "platform/platform.h"

namespace {
struct EntlingWatch {
  PathString path;
  uint64_t time;
};

void* entling_module = nullptr;
PathString loaded_path;  // the exact name the module was loaded from, to ask the loader later
PathString source_folder;
PathString main_source;
DynArray<EntlingWatch> entling_watches;
// Sources named by an import that were missing when read: the build that follows fails, and the
// file's return must start the next one.
DynArray<EntlingWatch> entling_missing;
// Every other file the last build read: the build script, and what the script lists in the program
// folder's "entling_build_inputs.txt" (its configuration, every file the compiler read: headers a
// module reaches by #include alone, the program's headers) and the loaded library records. A build
// that failed for a reason outside the modules runs again once any of them changes. Kept apart
// from the import walk, which the start-up check compares with the library's record.
DynArray<EntlingWatch> entling_inputs;
const char* const build_inputs_list = "entling_build_inputs.txt";
// The first source (the main file or one an import names) that is there but cannot be read (a FIFO,
// a folder): no build could read it either. Empty when none.
PathString unreadable_source;
const char* unreadable_why = "";

PlatChild rebuild = {-1, -1, -1};
bool rebuild_output_ended = false;
int64_t rebuild_start = 0;
// When the running build started, by the clock the file system stamps files with.
uint64_t rebuild_start_file_time = 0;
char rebuild_line[1024];
int rebuild_line_len = 0;
int rebuild_error_bytes = 0;     // error text put on screen by this build
uint64_t refused_new_stamp = 0;  // an "entling_new.dll" that was refused is not tried again unchanged
// What the running build said (why it failed, once it has), and the work it has done so far.
BuildOutcome rebuild_outcome;
BuildProgress rebuild_progress;
uint64_t rebuild_output_bytes = 0;
int rebuild_last_sample_ms = 0;
// A build that failed for a reason outside the sources runs again once its pause is over (0: no
// retry waits); the pause grows with every such failure in a row.
int64_t retry_at = 0;
int retry_attempt = 0;
// The watch the start-up check recorded before it looked at the library (and before the build it
// ran read the sources): the scene's load keeps it, so a source saved since is built next.
bool startup_watch_kept = false;
uint64_t startup_build_since = 0;

// The on-screen message takes this much of a build's error lines; a build that fails with pages of
// errors would otherwise grow it without bound.
const int max_screen_error_bytes = 8192;
// One poll reads at most this long, so a build that floods its output cannot stall a frame.
const int poll_read_budget_us = 20000;
const int poll_read_budget_bytes = 4 << 20;
}  // namespace

int entling_rebuild_idle_limit_ms = 60 * 1000;
int entling_rebuild_hang_ms = 5 * 1000;

bool entling_library_loaded() { return entling_module != nullptr; }
void* entling_library_module() { return entling_module; }
int entling_watch_count() { return entling_watches.size(); }
const char* entling_watch_path(int i) { return entling_watches[i].path.c_str(); }

// ---- the word test

static bool word_char(char c) { return isalnum((unsigned char)c) || c == '_'; }

bool line_reports_error(const char* line) {
  for (const char* p = line; *p; p++) {
    if (strncasecmp(p, "error", 5) != 0) continue;
    if (p > line && word_char(p[-1])) continue;
    const char* e = p + 5;
    if (*e == 's' || *e == 'S') {
      if (!word_char(e[1])) return true;
    }
    if (!word_char(*e)) return true;
  }
  return false;
}

// ---- the source watch

static bool regular_file(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void scan_entling_sources(const char* path) {
  PathString full = make_full_path(path);
  for (const EntlingWatch& w : entling_watches)
    if (strcasecmp(w.path, full) == 0) return;
  // Only regular files: opening a FIFO would wait for a writer for ever.
  int error = 0;
  FILE* f = open_regular_file(full, &error);
  if (!f) {
    if (file_error_is_missing(error)) {
      for (const EntlingWatch& w : entling_missing)
        if (strcasecmp(w.path, full) == 0) return;
      entling_missing.push_back().path = full;
    } else if (unreadable_source.empty()) {
      unreadable_source = full;
      unreadable_why = file_error_text(error);
      debug("!!! the source %s can't be read (%s): not watched", full.c_str(), unreadable_why);
    }
    return;
  }
  EntlingWatch& w = entling_watches.push_back();
  w.path = full;
  w.time = get_file_time(full);
  char buf[256];
  bool at_line_start = true;
  while (fgets(buf, sizeof(buf), f)) {
    bool starts_line = at_line_start;
    size_t l = strlen(buf);
    at_line_start = l > 0 && buf[l - 1] == '\n';
    // The tail of a line longer than the buffer is not a line of its own.
    if (!starts_line || strncmp(buf, "import ", 7) != 0) continue;
    const char* p = buf + 7;
    while (*p == ' ' || *p == '\t') p++;
    const char* e = p;
    while (*e && *e != ' ' && *e != '\t' && *e != '\n' && *e != '\r') e++;
    if (e == p) continue;
    TempString<520> module;
    module.format("%s%.*s", source_folder.c_str(), int(e - p), p);
    for (char* c = module.str + source_folder.length(); *c; c++)
      if (*c == '.') *c = '/';
    module.append(".kst");
    if (module.length() >= 260) {
      debug("import of '%.*s' ignored: its path is too long", int(e - p), p);
      continue;
    }
    scan_entling_sources(module);
  }
  fclose(f);
}

static void free_watches() {
  entling_watches.free();
  entling_missing.free();
  entling_inputs.free();
  unreadable_source.assign("");
}

static bool watched(const char* full) {
  const DynArray<EntlingWatch>* lists[] = {&entling_watches, &entling_missing, &entling_inputs};
  for (const DynArray<EntlingWatch>* list : lists)
    for (const EntlingWatch& w : *list)
      if (strcasecmp(w.path, full) == 0) return true;
  return false;
}

// Watches one more file the build reads. One saved at or after saved_since (the start of the build
// that first named it, so it may have been read before the save) counts as changed at once; a
// missing one counts as changed when it appears.
static void watch_build_input(const char* path, uint64_t saved_since) {
  PathString full;
  // A name too long for a path is not one the program could stat.
  if (!try_make_full_path(path, full) || watched(full)) return;
  uint64_t t = get_file_time(full);
  EntlingWatch& w = entling_inputs.push_back();
  w.path = full;
  w.time = saved_since != 0 && t >= saved_since ? 0 : t;
}

// The script, the files the last build listed, and the sources the loaded library records. Cheap
// to poll: a stat of each file, a few hundred of them, once a second.
static void watch_build_inputs(uint64_t saved_since) {
  TempString<520> script;
  script.format("%srebuild_dll.bat", source_folder.c_str());
  watch_build_input(script, 0);
  int error = 0;
  if (FILE* f = open_regular_file(make_full_path(build_inputs_list), &error)) {
    char line[1024];
    while (fgets(line, sizeof(line), f)) {
      size_t l = strlen(line);
      while (l > 0 && (line[l - 1] == '\n' || line[l - 1] == '\r')) line[--l] = 0;
      if (l > 0 && line[0] == '/') watch_build_input(line, saved_since);
    }
    fclose(f);
  }
  auto sources =
      entling_module ? (GetEntlingSourcesFn)get_library_proc(entling_module, "get_entling_sources") : nullptr;
  int n = 0;
  const EntlingSourceRow* rows = sources ? sources(&n) : nullptr;
  for (int i = 0; rows && i < n; i++) {
    TempString<520> rel;
    rel.format("%s%s", source_folder.c_str(), rows[i].path);
    watch_build_input(rel, saved_since);
  }
}

static bool sources_changed() {
  for (const EntlingWatch& w : entling_watches)
    if (get_file_time(w.path) != w.time) return true;
  for (const EntlingWatch& w : entling_missing)
    if (get_file_time(w.path) != 0) return true;
  for (const EntlingWatch& w : entling_inputs)
    if (get_file_time(w.path) != w.time) return true;
  return false;
}

// The file system's clock, coarse as its stamps are: a file written after this call is never
// stamped earlier.
static uint64_t file_clock_now() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// ---- the build

static bool put_waiting_aside(const char* waiting, const char* why);

static void take_build_line(const char* line, int len) {
  fwrite(line, 1, size_t(len), stdout);
  fflush(stdout);
  char text[1024];
  int l = len;
  while (l > 0 && (line[l - 1] == '\n' || line[l - 1] == '\r')) l--;
  memcpy(text, line, size_t(l));
  text[l] = 0;
  note_build_line(&rebuild_outcome, text);
  if (!line_reports_error(text) || rebuild_error_bytes > max_screen_error_bytes) return;
  rebuild_error_bytes += l + 1;
  if (rebuild_error_bytes <= max_screen_error_bytes) append_error_message(text, l);
  else append_error_message("...", 3);
}

// Splits what the pipe gives into lines of at most 1023 characters.
static void take_build_output(const char* data, int n) {
  for (int i = 0; i < n; i++) {
    rebuild_line[rebuild_line_len++] = data[i];
    if (data[i] == '\n' || rebuild_line_len == (int)sizeof(rebuild_line) - 1) {
      take_build_line(rebuild_line, rebuild_line_len);
      rebuild_line_len = 0;
    }
  }
}

static void drain_build_output() {
  int64_t start = get_ref_time();
  char chunk[65536];
  int read = 0;
  while (!rebuild_output_ended) {
    int n = plat_read_available(rebuild.fd, chunk, sizeof(chunk));
    if (n < 0) break;
    if (n == 0) {
      rebuild_output_ended = true;
      if (rebuild_line_len > 0) take_build_line(rebuild_line, rebuild_line_len);
      rebuild_line_len = 0;
      break;
    }
    take_build_output(chunk, n);
    rebuild_output_bytes += uint64_t(n);
    read += n;
    if (read >= poll_read_budget_bytes || get_time_usec(get_ref_time() - start) > poll_read_budget_us) break;
  }
}

// A failure that no source line explains (a compiler killed, a full disk, a crashed tool, a build
// stopped for making no progress) is gone by itself sooner or later: the build runs again after a
// pause, longer each time in a row. One that a source line explains waits for the next save.
static void schedule_retry(const char* reason, int code) {
  retry_attempt++;
  int pause_ms = build_retry_pause_ms(retry_attempt);
  retry_at = get_ref_time() + int64_t(pause_ms) * time_ticks_per_sec() / 1000;
  TempString<512> msg;
  if (reason[0]) msg.format("retrying in %d s: %s", pause_ms / 1000, reason);
  else msg.format("retrying in %d s: the build ended with code %d and said nothing", pause_ms / 1000, code);
  append_error_message(msg, -1);
  debug("=== entling rebuild %s", msg.c_str());
}

// `stopped_why`: why the game ended the build (null when it ended by itself); `superseded`: it
// was ended for a newer edit, whose build starts now.
static void end_build(int code, const char* stopped_why, bool superseded = false) {
  // The time to the poll that found the build ended, and the build's own, from its start to its exit.
  int ms = get_time_msec(get_ref_time() - rebuild_start);
  int build_ms = rebuild.run_ms;
  rebuild = {-1, -1, -1};
  if (rebuild_line_len > 0) take_build_line(rebuild_line, rebuild_line_len);
  rebuild_line_len = 0;
  // Only the exit code says whether the build failed: its words are the compiler's, and a warning
  // may well name a variable "error".
  if (stopped_why || code != 0) {
    append_error_message("entling rebuild failed!!!", -1);
    // The log keeps the tool's own words, the terminal's echo of them may be long gone.
    const char* reason = build_failure_reason(rebuild_outcome, stopped_why);
    if (reason[0]) debug("!!! failed to rebuild entling DLL (code %d): %s", code, reason);
    else debug("!!! failed to rebuild entling DLL (code %d)", code);
    // Whatever the failed build left is not swapped in: the running library stays, and what was
    // left is put aside, not lost.
    PathString left = make_full_path("entling_new.dll");
    if (plat_file_kind(left) != PLAT_KIND_NONE) put_waiting_aside(left, "the build that left it failed");
    if (superseded) return;
    if (build_failure_is_retried(rebuild_outcome, code, stopped_why)) schedule_retry(reason, code);
    else retry_attempt = 0;
  } else {
    debug("=== DLL rebuild done in %d ms (build %d ms)", ms, build_ms);
    retry_attempt = 0;
  }
}

static bool build_running() { return rebuild.pid > 0; }

static void start_build();

// What the build's processes have done so far, and the output the game read of it.
static BuildWork build_work() {
  PlatChildWork w = {0, 0, 0};
  plat_child_work(&rebuild, &w);
  BuildWork work;
  work.cpu_ticks = w.cpu_ticks;
  work.io_bytes = w.io_bytes;
  work.processes = w.processes;
  work.output_bytes = rebuild_output_bytes;
  return work;
}

// How long the build has made no progress, from a sample of its work at most twice a second
// (a walk of /proc); -1 when no sample was due.
static int build_idle_ms(int ms) {
  const int sample_every_ms = 500;
  if (ms - rebuild_last_sample_ms < sample_every_ms) return -1;
  rebuild_last_sample_ms = ms;
  return int(note_build_progress(&rebuild_progress, ms, build_work()));
}

// One look at the running build: false once it has ended. `may_restart`: here (the once-a-second
// check, which looks at the sources anyway) the build's progress is sampled: one that has made
// none for a while is ended by a newer edit, which builds again, and one that has made none for
// long is stopped.
static bool poll_running_build(bool may_restart) {
  drain_build_output();
  int code = -1;
  // The build ends with the script, even when something it started in the background still holds
  // the pipe open: what the script wrote before it ended is read first.
  if (plat_child_exited(&rebuild, &code)) {
    for (int i = 0; i < 16 && !rebuild_output_ended; i++) drain_build_output();
    plat_finish_child(&rebuild);
    end_build(code, nullptr);
    return false;
  }
  if (!may_restart) return true;
  // A slow build that works (its compilers use CPU time, read and write files, print) is never
  // taken for a hung one, however long it runs.
  int ms = get_time_msec(get_ref_time() - rebuild_start);
  int idle_ms = build_idle_ms(ms);
  if (idle_ms >= entling_rebuild_idle_limit_ms) {
    code = plat_kill_child(&rebuild);
    TempString<128> why;
    why.format("the build made no progress for %d s", idle_ms / 1000);
    debug("!!! DLL rebuild stopped after %d ms: %s", ms, why.c_str());
    end_build(code, why);
    return false;
  }
  // A build that hangs must not hold back the next edit: a new edit ends it (every process it
  // started) and builds again.
  if (idle_ms >= entling_rebuild_hang_ms && sources_changed()) {
    code = plat_kill_child(&rebuild);
    TempString<128> why;
    why.format("no progress for %d ms", idle_ms);
    debug("!!! DLL rebuild stopped after %d ms, %s: a newer edit starts a new build", ms, why.c_str());
    end_build(code, why, true);
    start_build();
    return true;
  }
  return true;
}

// The script path inside single quotes for the shell.
static void quote_for_shell(TempString<1100>& out, const char* path) {
  out.append("'");
  for (const char* p = path; *p; p++) {
    char one[2] = {*p, 0};
    out.append(*p == '\'' ? "'\\''" : one);
  }
  out.append("'");
}

static void start_build() {
  free_watches();
  scan_entling_sources(main_source);
  watch_build_inputs(0);
  set_error_message(nullptr);
  debug("=== rebuilding entling DLL");
  PathString folder = make_full_path(source_folder);
  TempString<520> script_name;
  script_name.format("%srebuild_dll.bat", source_folder.c_str());
  PathString script = make_full_path(script_name);
  TempString<1100> command;
  // Messages in the C locale: plain ASCII quotes and English words, which the on-screen font shows
  // as the terminal does.
  command.assign("LC_ALL=C /bin/sh ");
  quote_for_shell(command, script);
  command.append(" 2>&1");
  // The script publishes into the program folder; it is told where that is.
  setenv("ASCENDA_PROGRAM_DIR", app_path, 1);
  rebuild_start = get_ref_time();
  rebuild_start_file_time = file_clock_now();
  rebuild_output_ended = false;
  rebuild_line_len = 0;
  rebuild_error_bytes = 0;
  rebuild_outcome = BuildOutcome();
  rebuild_output_bytes = 0;
  rebuild_last_sample_ms = 0;
  retry_at = 0;
  rebuild = plat_spawn_reader(command, folder);
  if (rebuild.pid <= 0) {
    rebuild = {-1, -1, -1};
    debug("!!! Error starting DLL rebuild");
    return;
  }
  start_build_progress(&rebuild_progress, 0, build_work());
  if (!poll_running_build(false)) watch_build_inputs(rebuild_start_file_time);  // ended at once
}

// Polls the running build; false once it has ended, what it read then watched.
static bool build_goes_on(bool may_restart) {
  if (poll_running_build(may_restart)) return true;
  // What the build that just ended read that the last one did not (a new #include, the list of a
  // first build), failed or not.
  watch_build_inputs(rebuild_start_file_time);
  return false;
}

bool rebuild_entling_library() {
  if (build_running()) return build_goes_on(true);
  bool retry_due = retry_at != 0 && get_ref_time() >= retry_at;
  if (!sources_changed()) {
    if (!retry_due) return false;
    debug("=== retrying the entling DLL build that failed outside the sources");
  }
  start_build();
  return true;
}

// ---- the swap

static void free_entling_module() {
  if (!entling_module) return;
  unbind_entling_library();
  free_library(entling_module);
  entling_module = nullptr;
  // A library that stays mapped (a unique symbol, a thread-local with a destructor) would keep its
  // old code running under the new name: that must never pass silently.
  if (library_still_loaded(loaded_path))
    fatal("entling.dll is still loaded after it was freed; the new build cannot replace it");
}

static void load_entling_module() {
  loaded_path = make_full_path("entling.dll");
  entling_module = load_library(loaded_path);
  if (!entling_module) fatal("can't load entling.dll: %s", get_library_error());
  bind_entling_library(entling_module);
}

// Loads the fresh file on its own next to the running library and checks that it can replace it.
// False (with the reason on screen) when it cannot; the running library is untouched either way.
static bool new_library_fits(const char* new_path) {
  void* probe = load_library(new_path);
  if (!probe) {
    TempString<1100> msg;
    msg.format("entling_new.dll refused: %s", get_library_error());
    append_error_message(msg, -1);
    debug("%s", msg.c_str());
    return false;
  }
  TempString<512> why;
  bool fits = check_entling_swap(probe, entling_module, &why);
  free_library(probe);
  if (library_still_loaded(new_path)) fatal("entling_new.dll is still loaded after its check");
  if (!fits) {
    append_error_message(why, -1);
    debug("entling_new.dll refused: %s", why.c_str());
  }
  return fits;
}

// A waiting library that must not be taken is put aside under a name of its own, never deleted
// nor put over one put aside before: "entling_new.dll.refused", then ".refused.1", ".refused.2" and
// so on. A link is put aside as the link: what it leads to stays where it is.
static bool put_waiting_aside(const char* waiting, const char* why) {
  const int max_aside = 1000;
  int error = 0;
  for (int i = 0; i < max_aside; i++) {
    PathString aside;
    if (i == 0) aside.format("%s.refused", waiting);
    else aside.format("%s.refused.%d", waiting, i);
    if (aside.empty()) {
      error = ENAMETOOLONG;
      break;
    }
    if (plat_rename_no_replace(waiting, aside)) {
      const char* slash = strrchr(aside.str, '/');
      debug("!!! entling_new.dll put aside as %s: %s", slash ? slash + 1 : aside.c_str(), why);
      return true;
    }
    error = errno;
    if (error != EEXIST) break;
  }
  debug("!!! entling_new.dll refused (%s) and can't be put aside: %s", why,
        error == EEXIST ? "every name for it is taken" : strerror(error));
  return false;
}

// A waiting "entling_new.dll" that is entling.dll itself (a link to it, or another hard link of it)
// brings nothing new, and taking it would put a link to itself in entling.dll's place: it is put
// aside, entling.dll untouched. True when it was.
static bool waiting_is_the_library(const char* waiting, const char* current) {
  if (!plat_same_file(waiting, current)) return false;
  put_waiting_aside(waiting, "it is entling.dll itself (a link to it)");
  return true;
}

// Puts the waiting library in entling.dll's place. A file is renamed into place: there is no moment
// without an "entling.dll". A link is taken as what it leads to: that library is copied whole into
// entling.dll's place (a new file renamed over it), then the link goes; the file it leads to stays
// where it is.
static bool install_waiting_library(const char* waiting, const char* current) {
  if (plat_file_kind(waiting) != PLAT_KIND_LINK) {
    if (rename(waiting, current) == 0) return true;
    debug("!!! can't replace entling.dll by entling_new.dll: %s", strerror(errno));
    return false;
  }
  size_t size = 0;
  const char* unread = nullptr;
  uint8_t* bytes = read_data_file(waiting, &size, &unread, int64_t(1) << 31);
  TempString<2 * MAX_PATH_BYTES> why;
  if (!bytes) why.format("'%s': %s", waiting, unread);
  bool ok = bytes && write_whole_file(current, bytes, size, &why);
  dlfree(bytes);
  if (!ok) {
    debug("!!! can't replace entling.dll by the library entling_new.dll links to: %s", why.c_str());
    return false;
  }
  remove(waiting);
  return true;
}

// Swaps in what the build left in "entling_new.dll", when it fits (forced: reloads "entling.dll").
static bool take_new_build(bool force) {
  PathString new_path = make_full_path("entling_new.dll");
  uint64_t new_stamp = get_file_stamp(new_path);
  if (new_stamp == 0 && !force) return false;
  // A source saved while that build ran may have reached some of its modules and not others: such
  // a build is never swapped in. The next one starts now.
  if (!force && sources_changed()) {
    start_build();
    return false;
  }
  PathString path = make_full_path("entling.dll");
  if (!force) {
    if (new_stamp == refused_new_stamp) return false;
    if (waiting_is_the_library(new_path, path)) return false;
    if (entling_module && !new_library_fits(new_path)) {
      refused_new_stamp = new_stamp;
      return false;
    }
  }
  refused_new_stamp = 0;
  free_entling_module();
  bool ok = true;
  if (!force) ok = install_waiting_library(new_path, path);
  load_entling_module();
  watch_build_inputs(rebuild_start_file_time);
  debug("entling reload %s", ok ? "ok" : "failed");
  return ok;
}

bool reload_entling(bool force) {
  if (rebuild_entling_library()) return false;
  return take_new_build(force);
}

bool poll_running_entling_rebuild() {
  if (!build_running() || build_goes_on(false)) return false;
  return take_new_build(false);
}

// ---- load and unload

void watch_entling_sources(const char* folder, const char* main_file) {
  free_watches();
  source_folder.assign(folder ? folder : "");
  TempString<520> m;
  m.format("%s%s", source_folder.c_str(), main_file);
  main_source.assign(m);
  scan_entling_sources(main_source);
  watch_build_inputs(0);
}

// Whether a library was built from exactly the present sources: its record of them names every
// watched file, and each file it names has the same size and bytes now.
static bool built_from_present_sources(void* module) {
  auto sources = (GetEntlingSourcesFn)get_library_proc(module, "get_entling_sources");
  int n = 0;
  const EntlingSourceRow* rows = sources ? sources(&n) : nullptr;
  if (!rows) return false;
  int named = 0;
  for (int i = 0; i < n; i++) {
    TempString<520> rel;
    rel.format("%s%s", source_folder.c_str(), rows[i].path);
    PathString full = make_full_path(rel);
    long long size = 0;
    unsigned long long hash = 0;
    // Opened as every data file is: a FIFO in a source's place would hold the start-up for ever.
    int error = 0;
    FILE* f = open_regular_file(full, &error);
    if (!f && !file_error_is_missing(error))
      debug("the source %s can't be read (%s): counted as changed", full.c_str(), file_error_text(error));
    bool read = f && entling_source_hash(f, &size, &hash);
    if (f) fclose(f);
    if (!read || size != rows[i].size || hash != rows[i].hash) return false;
    for (const EntlingWatch& w : entling_watches)
      if (strcasecmp(w.path, full) == 0) named++;
  }
  return named == entling_watches.size() && entling_missing.empty();
}

enum class LibraryState { MISSING, REFUSED, OTHER_SOURCES, PRESENT_SOURCES };

// Loads a library file on its own and checks it as a swap would (exports, names, classes), and
// whether it was built from the present sources; why says what was wrong.
static LibraryState probe_library(const char* path, TempString<512>* why) {
  if (get_file_time(path) == 0) return LibraryState::MISSING;
  bool loaded_before = library_still_loaded(path);
  void* probe = load_library(path);
  if (!probe) {
    why->format("it does not load (%s)", get_library_error());
    return LibraryState::REFUSED;
  }
  LibraryState state = LibraryState::REFUSED;
  if (check_entling_swap(probe, nullptr, why))
    state = built_from_present_sources(probe) ? LibraryState::PRESENT_SOURCES : LibraryState::OTHER_SOURCES;
  free_library(probe);
  if (!loaded_before && library_still_loaded(path)) fatal("%s is still loaded after its check", path);
  return state;
}

// Takes the waiting library when it loads, passes the swap's checks and (unless any build will do)
// was built from the present sources.
static bool take_waiting_library(const char* waiting, const char* current, bool only_of_present_sources) {
  if (waiting_is_the_library(waiting, current)) return false;
  TempString<512> why;
  LibraryState state = probe_library(waiting, &why);
  if (state == LibraryState::MISSING) return false;
  if (state == LibraryState::REFUSED) {
    put_waiting_aside(waiting, why);
    return false;
  }
  if (state == LibraryState::OTHER_SOURCES && only_of_present_sources) {
    put_waiting_aside(waiting, "it was not built from the present sources");
    return false;
  }
  return install_waiting_library(waiting, current);
}

bool bring_entling_library_up_to_date(const char* folder, const char* main_file) {
  watch_entling_sources(folder, main_file);
  startup_watch_kept = true;
  startup_build_since = 0;
  PathString current = make_full_path("entling.dll");
  PathString waiting = make_full_path("entling_new.dll");
  // A build the last run refused (its classes changed) or never got to swap.
  if (take_waiting_library(waiting, current, true)) {
    debug("taking the waiting entling_new.dll, built from the present sources");
    return true;
  }
  TempString<512> why;
  LibraryState state = probe_library(current, &why);
  if (state == LibraryState::PRESENT_SOURCES) return false;
  // A source that is there but cannot be read (a FIFO, a folder) would hold the build as it would
  // the program: nothing is built, and it is named.
  if (!unreadable_source.empty()) {
    if (state == LibraryState::MISSING)
      fatal("can't load entling.dll: it is missing, and %s can't be read (%s)", unreadable_source.c_str(),
            unreadable_why);
    debug("!!! %s can't be read (%s): entling.dll is not rebuilt from the present sources", unreadable_source.c_str(),
          unreadable_why);
    return false;
  }
  // Without the sources or the script there is nothing to build from: say which is missing.
  TempString<520> script_name;
  script_name.format("%srebuild_dll.bat", source_folder.c_str());
  PathString script = make_full_path(script_name);
  const char* missing = entling_watches.empty() ? main_source.c_str()
                        : !regular_file(script) ? script.c_str()
                                                : nullptr;
  if (missing) {
    if (state == LibraryState::MISSING)
      fatal("can't load entling.dll: it is missing, and %s to build it from is not there", missing);
    debug("!!! %s is not there: entling.dll is not rebuilt from the present sources", missing);
    return false;
  }
  // Edited while the game was not running, put back from a backup, or fixed after a crash: build
  // it now, its output shown as for any rebuild.
  if (state == LibraryState::REFUSED) debug("=== entling.dll can't be used: %s", why.c_str());
  else debug("=== entling.dll was not built from the present sources");
  start_build();
  // Real waits: the build is another process, whatever clock the program runs on.
  while (rebuild_entling_library()) usleep(20000);
  startup_build_since = rebuild_start_file_time;
  if (take_waiting_library(waiting, current, false)) {
    debug("entling.dll rebuilt from the present sources");
    return true;
  }
  return false;
}

void load_entling_library(const char* folder, const char* main_file) {
  // The start-up check's watch, taken before it judged the library and before its build read the
  // sources, is the one to keep: a source saved since (while that build ran, say) differs from it
  // and is built next, as after any build.
  TempString<520> main_path;
  main_path.format("%s%s", folder ? folder : "", main_file);
  bool keep = startup_watch_kept && strcmp(main_path, main_source) == 0;
  startup_watch_kept = false;
  free_entling_module();
  if (!keep) free_watches();
  load_entling_module();
  if (keep) watch_build_inputs(startup_build_since);
  else watch_entling_sources(folder, main_file);
}

void unload_entling_library() {
  // A build still running is ended: its output has no reader any more.
  if (build_running()) plat_kill_child(&rebuild);
  rebuild = {-1, -1, -1};
  free_entling_module();
  free_watches();
  refused_new_stamp = 0;
  retry_at = 0;
  retry_attempt = 0;
  startup_watch_kept = false;
}
