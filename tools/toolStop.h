// Ctrl+C (SIGINT) and SIGTERM (what `timeout` sends) end a tool at once. Without this, a tool on
// the SDL platform would run on: SDL turns both signals into a quit request that only the game's
// message loop reads. The folders a tool made for its run (a program folder, a data folder) are
// removed first, so that an interrupted run leaves nothing behind; the tool then exits with 128
// plus the signal's number, as a shell reports a process the signal ended.
#pragma once
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tool_stop {
constexpr int MAX_FOLDERS = 4;
inline char folders[MAX_FOLDERS][4096];
inline volatile sig_atomic_t folder_count = 0;
inline char name[64];
// The tool's own process, and the worker process it has running (0: none). A worker forked from
// the tool inherits the handler; a terminal's Ctrl+C reaches both, a `kill` of the tool only the
// tool.
inline pid_t tool_pid = 0;
inline volatile pid_t worker_pid = 0;

// Only calls a signal handler may make: write, kill, waitpid, vfork, exec, _exit.
inline void on_signal(int sig) {
  // A worker ends without a word: the tool says it and cleans up, once.
  if (getpid() != tool_pid) _exit(128 + sig);
  // One write: a line written in parts could be split by another process's output.
  static const char said[] = ": interrupted\n";
  char line[sizeof(name) + sizeof(said)];
  size_t n = strlen(name);
  memcpy(line, name, n);
  memcpy(line + n, said, sizeof(said) - 1);
  if (write(2, line, n + sizeof(said) - 1) < 0) {}
  // The worker is gone before its folders go: it could still be writing into them.
  pid_t worker = worker_pid;
  if (worker > 0) {
    kill(worker, SIGKILL);
    int status;
    waitpid(worker, &status, 0);
  }
  for (int i = 0; i < folder_count; i++) {
    // vfork, not fork: glibc's fork runs the fork handlers and takes malloc's locks, and a signal
    // that lands inside malloc or fork would leave the handler waiting on them for good.
    pid_t pid = vfork();
    if (pid == 0) {
      execl("/bin/rm", "rm", "-rf", "--", folders[i], (char*)nullptr);
      _exit(127);
    }
    int status;
    if (pid > 0) waitpid(pid, &status, 0);
  }
  _exit(128 + sig);
}
}  // namespace tool_stop

// Called first thing in main, before the platform starts (SDL leaves a handler that is already set
// in place). A signal the tool was started ignoring (a background job of a script, nohup) stays
// ignored.
inline void tool_stop_on_signals(const char* tool) {
  snprintf(tool_stop::name, sizeof(tool_stop::name), "%s", tool);
  tool_stop::tool_pid = getpid();
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = tool_stop::on_signal;
  sigfillset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

// system() for a step of the tool's work. The shell's command has the interrupt to itself while it
// runs (system ignores SIGINT in the caller meanwhile): a command that Ctrl+C ended stops the tool
// as the signal would have.
inline int tool_system(const char* command) {
  int status = system(command);
  if (status != -1 && WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM))
    tool_stop::on_signal(WTERMSIG(status));
  return status;
}

// A folder of the run's own that an interrupted run removes.
inline void tool_remove_when_stopped(const char* folder) {
  if (tool_stop::folder_count >= tool_stop::MAX_FOLDERS || strlen(folder) >= sizeof(tool_stop::folders[0])) return;
  snprintf(tool_stop::folders[tool_stop::folder_count], sizeof(tool_stop::folders[0]), "%s", folder);
  tool_stop::folder_count = tool_stop::folder_count + 1;
}

// fork() for a worker process that an interrupted tool ends first. The signals wait while the
// worker is made and named, so none finds a worker the handler does not know.
inline pid_t tool_fork_worker() {
  sigset_t stop, old;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop, &old);
  pid_t pid = fork();
  if (pid > 0) tool_stop::worker_pid = pid;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return pid;
}

// The worker was waited for: nothing is left to end.
inline void tool_worker_ended() { tool_stop::worker_pid = 0; }
