// The parts of the platform layer that are plain POSIX and shared by every back end: folders, file
// times, modules by name with the check of their files, pipes and child processes, the desktop's
// opener, the folder watch, the machine's memory and process priority.
//
// Sections: folders and files; the folder watch; modules; pipes and the desktop's opener; memory;
// process priority; file stamps; child processes; the displays' sockets.
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
// The authority file is read by the X library's own reader: the credentials the check offers must
// be the ones every X client offers. X.h names the address families; it comes after the standard
// headers, as its short macro names (None, Success) must not meet them.
#include <X11/X.h>
#include <X11/Xauth.h>
// The quoting of outside text is the log's, so the displays' reasons read as the rest of the log.
#include "engine/log.h"
#include "platform/platform.h"

// ---- folders and files

bool plat_get_exe_filename(char* buf, int size) {
  if (size < 2) return false;
  ssize_t n = readlink("/proc/self/exe", buf, size_t(size));
  if (n <= 0 || n >= size) return false;
  buf[n] = 0;
  return true;
}

// Creates the folder and any missing parents.
bool plat_make_folder(const char* path) {
  char tmp[PATH_MAX];
  int n = snprintf(tmp, sizeof(tmp), "%s", path);
  if (n <= 0 || n >= (int)sizeof(tmp)) return false;
  while (n > 1 && tmp[n - 1] == '/') tmp[--n] = 0;
  for (char* p = tmp + 1; *p; p++) {
    if (*p != '/') continue;
    *p = 0;
    mkdir(tmp, 0755);
    *p = '/';
  }
  if (mkdir(tmp, 0755) == 0 || errno == EEXIST) {
    struct stat st;
    return stat(tmp, &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

// Canonical without requiring the file to exist: "." and ".." steps are folded textually.
bool plat_full_path(const char* path, char* out, int size) {
  char cwd[PATH_MAX];
  const char* src = path;
  char joined[PATH_MAX * 2];
  if (path[0] != '/') {
    if (!getcwd(cwd, sizeof(cwd))) return false;
    snprintf(joined, sizeof(joined), "%s/%s", cwd, path);
    src = joined;
  }
  char res[PATH_MAX * 2];
  int len = 0;
  const char* p = src;
  while (*p) {
    while (*p == '/') p++;
    if (!*p) break;
    const char* e = p;
    while (*e && *e != '/') e++;
    int l = int(e - p);
    if (l == 1 && p[0] == '.') {
    } else if (l == 2 && p[0] == '.' && p[1] == '.') {
      while (len > 0 && res[len - 1] != '/') len--;
      if (len > 0) len--;
    } else {
      if (len + 1 + l >= (int)sizeof(res)) return false;
      res[len++] = '/';
      memcpy(res + len, p, size_t(l));
      len += l;
    }
    p = e;
  }
  bool trailing = src[0] && src[strlen(src) - 1] == '/';
  if (len == 0 || trailing) {
    if (len + 1 >= (int)sizeof(res)) return false;
    res[len++] = '/';
  }
  res[len] = 0;
  if (len >= size) return false;
  memcpy(out, res, size_t(len) + 1);
  return true;
}

uint64_t plat_file_mtime(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  return uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec);
}

uint64_t plat_file_size(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  return uint64_t(st.st_size);
}

namespace {
// Every file the program reads is opened this way: O_NONBLOCK keeps the open of a FIFO from
// waiting for a writer for ever (regular files ignore it), fstat refuses whatever is not a regular
// file, and only then are reads made to wait again. -1 with the reason in *error.
int open_regular_fd(const char* path, int* error) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  struct stat st;
  int failure = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? int(PLAT_NOT_REGULAR_FILE) : 0;
  if (failure) {
    *error = failure;
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *error = 0;
  return fd;
}
}  // namespace

FILE* plat_open_regular_file(const char* path, int* error) {
  int fd = open_regular_fd(path, error);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    *error = errno;
    close(fd);
    return nullptr;
  }
  return f;
}

FILE* plat_create_new_file(const char* path, const char* like, int* error) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat st;
  if (like && stat(like, &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    *error = errno;
    close(fd);
    unlink(path);
    return nullptr;
  }
  *error = 0;
  return f;
}

bool plat_flush_to_disk(FILE* f) { return fflush(f) == 0 && fsync(fileno(f)) == 0; }

PlatFileKind plat_file_kind(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? PLAT_KIND_NONE : PLAT_KIND_UNKNOWN;
  if (S_ISREG(st.st_mode)) return PLAT_KIND_FILE;
  if (S_ISLNK(st.st_mode)) return PLAT_KIND_LINK;
  if (S_ISDIR(st.st_mode)) return PLAT_KIND_FOLDER;
  if (S_ISFIFO(st.st_mode)) return PLAT_KIND_FIFO;
  return PLAT_KIND_OTHER;
}

bool plat_same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool plat_rename_no_replace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second name made only where none is (a link is linked as
  // the link itself), then the first taken away.
  if (link(from, to) != 0) return false;
  if (unlink(from) != 0) {
    int e = errno;
    unlink(to);
    errno = e;
    return false;
  }
  return true;
}

bool plat_sync_folder(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

int plat_lock_folder(const char* path, bool exclusive) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  // A holder keeps it for one save (milliseconds); one that is stopped or hung is not waited on.
  for (int tries = 0; tries < 1000; tries++) {
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    struct timespec pause = {0, 5000000};
    nanosleep(&pause, nullptr);
  }
  close(fd);
  return -1;
}

void plat_unlock_folder(int lock) {
  if (lock >= 0) close(lock);  // the lock goes with the descriptor
}

bool plat_file_write_access(const char* path, bool* writable, int* names) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *writable = (st.st_mode & 0222) != 0 && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
  *names = int(st.st_nlink);
  return true;
}

bool plat_rewrite_file(const char* path, const void* data, size_t size) {
  int fd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) errno = EINVAL;
  if (ok && size > size_t(st.st_size)) {
    int e = posix_fallocate(fd, 0, off_t(size));
    if (e != 0 && e != EOPNOTSUPP && e != EINVAL) {
      errno = e;
      ok = false;
    }
  }
  for (size_t done = 0; ok && done < size;) {
    ssize_t n = pwrite(fd, (const char*)data + done, size - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  ok = ok && ftruncate(fd, off_t(size)) == 0 && fsync(fd) == 0;
  int e = errno;
  close(fd);
  errno = e;
  return ok;
}

bool plat_link_target(const char* path, char* out, int size) {
  std::string cur = path;
  // The kernel's own limit on links followed in one lookup.
  for (int hops = 0; hops <= 40; hops++) {
    char target[PATH_MAX];
    ssize_t n = readlink(cur.c_str(), target, sizeof(target) - 1);
    if (n < 0) {
      if (errno != EINVAL && errno != ENOENT) return false;  // EINVAL: not a link; ENOENT: not there yet
      if (int(cur.size()) >= size) {
        errno = ENAMETOOLONG;
        return false;
      }
      memcpy(out, cur.c_str(), cur.size() + 1);
      return true;
    }
    target[n] = 0;
    if (target[0] == '/') {
      cur = target;
    } else {
      size_t slash = cur.rfind('/');
      cur = (slash == std::string::npos ? std::string() : cur.substr(0, slash + 1)) + target;
    }
  }
  errno = ELOOP;
  return false;
}

bool plat_folder_identity(const char* path, uint64_t* device, uint64_t* inode) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *device = uint64_t(st.st_dev);
  *inode = uint64_t(st.st_ino);
  return true;
}

bool plat_list_folder(const char* path, void (*visit)(void*, const char*, bool), void* ctx) {
  DIR* d = opendir(path);
  if (!d) return false;
  while (struct dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    bool folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      char full[PATH_MAX];
      struct stat st;
      snprintf(full, sizeof(full), "%s/%s", path, e->d_name);
      folder = stat(full, &st) == 0 && S_ISDIR(st.st_mode);
    }
    visit(ctx, e->d_name, folder);
  }
  closedir(d);
  return true;
}

// ---- the folder watch

// The folder watch covers the whole tree: inotify watches one folder each, so every folder gets its
// own watch, and folders made later get theirs when their creation is read.
namespace {
const uint32_t WATCH_EVENTS = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
std::map<int, std::map<int, std::string>> watched_folders;  // inotify descriptor -> watch -> folder

void watch_tree(int fd, const std::string& folder, int depth) {
  int wd = inotify_add_watch(fd, folder.c_str(), WATCH_EVENTS | IN_ONLYDIR);
  if (wd < 0) return;
  watched_folders[fd][wd] = folder;
  if (depth >= 32) return;  // a loop of links goes no deeper
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    std::string sub = folder + "/" + e->d_name;
    struct stat st;
    if (e->d_type == DT_DIR || ((e->d_type == DT_UNKNOWN) && stat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
      watch_tree(fd, sub, depth + 1);
  }
  closedir(d);
}
}  // namespace

int plat_dir_watch_open(const char* path) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  std::string top = path;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  watch_tree(fd, top, 0);
  if (watched_folders[fd].empty()) {
    watched_folders.erase(fd);
    close(fd);
    return -1;
  }
  return fd;
}

int plat_dir_watch_poll(int watch) {
  char buf[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
  int records = 0;
  auto& folders = watched_folders[watch];
  for (;;) {
    ssize_t n = read(watch, buf, sizeof(buf));
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      struct inotify_event* ev = (struct inotify_event*)p;
      records++;
      auto f = folders.find(ev->wd);
      if (f != folders.end() && (ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len)
        watch_tree(watch, f->second + "/" + ev->name, 0);
      if (ev->mask & IN_IGNORED) folders.erase(ev->wd);
      p += sizeof(struct inotify_event) + ev->len;
    }
  }
  return records;
}

void plat_dir_watch_close(int watch) {
  watched_folders.erase(watch);
  close(watch);
}

// ---- modules

static char library_error[1024];

#if defined(__x86_64__)
static const int host_elf_machine = EM_X86_64;
#elif defined(__aarch64__)
static const int host_elf_machine = EM_AARCH64;
#else
#error "the ELF machine of this processor is not listed"
#endif

static void keep_library_error() {
  const char* e = dlerror();
  snprintf(library_error, sizeof(library_error), "%s", e ? e : "unknown loader error");
}

void* plat_load_library(const char* path) {
  void* m = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!m) keep_library_error();
  return m;
}

void* plat_get_library_proc(void* module, const char* name) {
  if (!module) return nullptr;
  dlerror();
  void* p = dlsym(module, name);
  if (!p) keep_library_error();
  return p;
}

bool plat_free_library(void* module) {
  if (!module) return false;
  if (dlclose(module) == 0) return true;
  keep_library_error();
  return false;
}

const char* plat_library_error() { return library_error; }

bool plat_library_is_loaded(const char* path) {
  // The loader opens the file even to answer this: a FIFO would hold it for ever. What is not a
  // regular file was never loaded from this name.
  int error = 0;
  int fd = open_regular_fd(path, &error);
  if (fd < 0 && error == PLAT_NOT_REGULAR_FILE) return false;
  if (fd >= 0) close(fd);
  void* m = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!m) return false;
  dlclose(m);  // the question took a reference of its own
  return true;
}

bool plat_library_file(void* module, char* out, int size) {
  struct link_map* map = nullptr;
  if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !map->l_name[0]) return false;
  return snprintf(out, size_t(size), "%s", map->l_name) < size;
}

bool plat_check_shared_object(const char* path, char* why, int size) {
  why[0] = 0;
  int error = 0;
  int fd = open_regular_fd(path, &error);
  if (fd < 0) {
    snprintf(why, size_t(size), "%s", error == PLAT_NOT_REGULAR_FILE ? "not a regular file" : strerror(error));
    return false;
  }
  struct stat st;
  bool ok = false;
  Elf64_Ehdr eh;
  if (fstat(fd, &st) != 0) snprintf(why, size_t(size), "%s", strerror(errno));
  else if (pread(fd, &eh, sizeof(eh), 0) != (ssize_t)sizeof(eh) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
    snprintf(why, size_t(size), "not an ELF file (%lld bytes)", (long long)st.st_size);
  else if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_type != ET_DYN)
    snprintf(why, size_t(size), "not a 64-bit shared object");
  else if (eh.e_machine != host_elf_machine)
    snprintf(why, size_t(size), "built for another machine (ELF machine %d)", eh.e_machine);
  else if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 ||
           eh.e_phoff + uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr) > uint64_t(st.st_size))
    snprintf(why, size_t(size), "truncated: %lld bytes, its program headers are not all there", (long long)st.st_size);
  else {
    ok = true;
    for (int i = 0; i < eh.e_phnum && ok; i++) {
      Elf64_Phdr ph;
      if (pread(fd, &ph, sizeof(ph), off_t(eh.e_phoff + uint64_t(i) * sizeof(ph))) != (ssize_t)sizeof(ph)) {
        snprintf(why, size_t(size), "read error");
        ok = false;
      } else if (ph.p_type == PT_LOAD &&
                 (ph.p_offset > uint64_t(st.st_size) || ph.p_filesz > uint64_t(st.st_size) - ph.p_offset)) {
        snprintf(why, size_t(size), "truncated: %lld bytes, a loaded segment needs %llu", (long long)st.st_size,
                 (unsigned long long)(ph.p_offset + ph.p_filesz));
        ok = false;
      }
    }
  }
  close(fd);
  return ok;
}

// ---- pipes and the desktop's opener

int plat_pipe_bytes_available(int fd) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0) return -1;
  return n;
}

extern char** environ;

bool plat_open_document(const char* target) {
  if (!target || !target[0]) return false;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  char opener[] = "xdg-open";
  char* argv[] = {opener, const_cast<char*>(target), nullptr};
  pid_t pid = 0;
  // glibc reports a failed exec (no opener installed) from posix_spawnp itself.
  int rc = posix_spawnp(&pid, opener, &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) return false;
  // The opener may run as long as the browser it starts: reap it on the side so it leaves no zombie,
  // without touching SIGCHLD, which the pipes of the library rebuild rely on.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }).detach();
  return true;
}

// ---- memory

int plat_system_ram_mb() {
  long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  uint64_t mb = uint64_t(pages) * uint64_t(page_size) >> 20;
  return mb > 0x7FFFFFFF ? 0x7FFFFFFF : int(mb);
}

// ---- process priority

void plat_set_process_nice(int nice) {
  static int normal_nice = getpriority(PRIO_PROCESS, 0);
  int target = normal_nice + nice;
  // Without privileges niceness can only go up to what RLIMIT_NICE allows back down again: never
  // step somewhere the process could not return from.
  struct rlimit rl;
  int lowest_allowed = 20;
  if (getrlimit(RLIMIT_NICE, &rl) == 0) lowest_allowed = 20 - int(rl.rlim_cur == RLIM_INFINITY ? 40 : rl.rlim_cur);
  if (geteuid() == 0) lowest_allowed = -20;
  if (normal_nice < lowest_allowed && target > normal_nice) return;
  if (target < lowest_allowed) target = lowest_allowed > normal_nice ? normal_nice : lowest_allowed;
  if (target > 19) target = 19;
  setpriority(PRIO_PROCESS, 0, target);
}

// ---- file stamps

uint64_t plat_file_stamp(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  uint64_t parts[6] = {uint64_t(st.st_mtim.tv_sec),  uint64_t(st.st_mtim.tv_nsec), uint64_t(st.st_ctim.tv_sec),
                       uint64_t(st.st_ctim.tv_nsec), uint64_t(st.st_size),         uint64_t(st.st_ino)};
  uint64_t h = 1469598103934665603ull;
  for (uint64_t p : parts) h = (h ^ p) * 1099511628211ull;
  return h ? h : 1;
}

// ---- child processes

namespace {
// When each running child ended, noted by a thread that waits for its exit without reaping it (the
// caller's own wait takes the exit code): the caller looks once a second, the child's time must
// not be rounded up to that.
struct ChildClock {
  int64_t started_ns = 0;
  std::atomic<int64_t> ended_ns{0};
};
std::map<int, std::shared_ptr<ChildClock>> child_clocks;  // the caller's thread only

int64_t monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void clock_child(int pid) {
  auto clock = std::make_shared<ChildClock>();
  clock->started_ns = monotonic_ns();
  child_clocks[pid] = clock;
  std::thread([pid, clock] {
    siginfo_t info;
    int r;
    while ((r = waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {}
    if (r == 0) clock->ended_ns = monotonic_ns();
  }).detach();
}

// Once the child was reaped: its run, and its clock forgotten.
int take_child_run_ms(int pid) {
  auto it = child_clocks.find(pid);
  if (it == child_clocks.end()) return -1;
  int64_t ended = it->second->ended_ns.load();
  // Reaped before the thread saw it end: it ended just now.
  if (ended == 0) ended = monotonic_ns();
  int ms = int((ended - it->second->started_ns) / 1000000);
  child_clocks.erase(it);
  return ms;
}

// A small file of /proc, read whole in one read (the kernel makes it at once): false when it is
// gone or empty.
static bool read_proc_text(const char* path, char* text, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t len = read(fd, text, size - 1);
  close(fd);
  if (len <= 0) return false;
  text[len] = 0;
  return true;
}

// One process of a session, as /proc/<pid>/stat tells it.
struct SessionMember {
  pid_t pid;
  char state;                    // 'Z' or 'X': it has ended and holds nothing
  unsigned long long cpu_ticks;  // user and system time, its ended children's included
};

// Calls visit for each process of the session found in /proc; false when /proc cannot be read.
template <typename Visit>
static bool visit_session_members(pid_t session, Visit visit) {
  DIR* dir = opendir("/proc");
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    char path[64], text[1024];
    snprintf(path, sizeof(path), "/proc/%ld/stat", pid);
    if (!read_proc_text(path, text, sizeof(text))) continue;
    // "pid (name) state ppid group session tty tpgid flags 4 fault counts utime stime cutime
    // cstime ...": the name may hold spaces and parentheses.
    const char* after_name = strrchr(text, ')');
    char state = 0;
    int its_session = 0;
    unsigned long long utime = 0, stime = 0, cutime = 0, cstime = 0;
    if (!after_name || sscanf(after_name + 1, " %c %*d %*d %d %*d %*d %*u %*u %*u %*u %*u %llu %llu %llu %llu", &state,
                              &its_session, &utime, &stime, &cutime, &cstime) != 6)
      continue;
    if (its_session != session) continue;
    visit(SessionMember{pid_t(pid), state, utime + stime + cutime + cstime});
  }
  closedir(dir);
  return true;
}

// The processes of a session that still run. Up to max of them go to out; the count is of all.
static int running_session_members(pid_t session, pid_t* out, int max) {
  int n = 0;
  visit_session_members(session, [&](const SessionMember& m) {
    if (m.state == 'Z' || m.state == 'X') return;
    if (n < max) out[n] = m.pid;
    n++;
  });
  return n;
}

int signal_session(pid_t session, int sig) {
  pid_t members[256];
  int n = running_session_members(session, members, 256);
  for (int i = 0; i < n && i < 256; i++) kill(members[i], sig);
  return n;
}

// A build tool puts each job in a process group of its own, so ending the child's group misses
// the compilers, and a compiler left running keeps what it inherited (the build's lock among
// them). The session holds them all, unless one leaves it on purpose. First a request to end (a
// build tool stops its jobs and keeps its logs whole), then a kill for whatever still runs or was
// started meanwhile, until nothing of the session runs.
void end_session(pid_t leader) {
  const int term_grace_ms = 250, give_up_ms = 5000;
  // The leader and its group by their ids too: before it made its session, or without /proc.
  kill(-leader, SIGTERM);
  kill(leader, SIGTERM);
  signal_session(leader, SIGTERM);
  int64_t start = monotonic_ns();
  for (;;) {
    usleep(2000);
    int waited_ms = int((monotonic_ns() - start) / 1000000);
    bool killing = waited_ms >= term_grace_ms;
    if (signal_session(leader, killing ? SIGKILL : 0) == 0) break;
    // Only a process stuck in the kernel outlives a kill for long: it ends when its call does.
    if (waited_ms >= give_up_ms) break;
  }
  // The leader is not reaped yet, so its ids are still its own.
  kill(-leader, SIGKILL);
  kill(leader, SIGKILL);
}

int exit_code_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}
}  // namespace

PlatChild plat_spawn_reader(const char* command, const char* folder) {
  PlatChild c = {-1, -1, -1};
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return c;
  pid_t pid = fork();
  if (pid < 0) {
    close(p[0]);
    close(p[1]);
    return c;
  }
  if (pid == 0) {
    // A session of its own, so ending a build finds every process it started, whatever group
    // they are in.
    setsid();
    if (folder && folder[0] && chdir(folder) != 0) {
      static const char msg[] = "can't enter the build's folder\n";
      if (write(p[1], msg, sizeof(msg) - 1) < 0) _exit(126);
      _exit(126);
    }
    dup2(p[1], 1);
    dup2(p[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    execl("/bin/sh", "sh", "-c", command, (char*)nullptr);
    _exit(127);
  }
  clock_child(pid);
  close(p[1]);
  fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
  c.pid = pid;
  c.fd = p[0];
  return c;
}

int plat_read_available(int fd, char* buf, int size) {
  for (;;) {
    ssize_t n = read(fd, buf, size_t(size));
    if (n >= 0) return int(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
  }
}

bool plat_child_exited(PlatChild* child, int* code) {
  if (child->pid <= 0) {
    *code = -1;
    return true;
  }
  int status = 0;
  pid_t r = waitpid(child->pid, &status, WNOHANG);
  if (r == 0 || (r < 0 && errno == EINTR)) return false;
  *code = r == child->pid ? exit_code_of(status) : -1;
  child->run_ms = take_child_run_ms(child->pid);
  child->pid = -1;
  return true;
}

int plat_finish_child(PlatChild* child) {
  if (child->fd >= 0) close(child->fd);
  child->fd = -1;
  int code = -1;
  if (child->pid > 0) {
    int status = 0;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {}
    code = exit_code_of(status);
    child->run_ms = take_child_run_ms(child->pid);
  }
  child->pid = -1;
  return code;
}

int plat_kill_child(PlatChild* child) {
  if (child->pid > 0) end_session(child->pid);
  return plat_finish_child(child);
}

bool plat_child_work(const PlatChild* child, PlatChildWork* work) {
  *work = {0, 0, 0};
  if (child->pid <= 0) return false;
  return visit_session_members(child->pid, [&](const SessionMember& m) {
    work->processes++;
    work->cpu_ticks += m.cpu_ticks;
    // What it read and wrote, files and pipes alike (its ended children's included).
    char path[64], text[1024];
    snprintf(path, sizeof(path), "/proc/%d/io", int(m.pid));
    if (!read_proc_text(path, text, sizeof(text))) return;
    unsigned long long rchar = 0, wchar = 0;
    if (sscanf(text, "rchar: %llu wchar: %llu", &rchar, &wchar) == 2) work->io_bytes += rchar + wchar;
  });
}

// ---- the displays' sockets
//
// SDL opens a display through the X library or the Wayland client library. Both wait without end
// for a server that stalls, and neither says why a display cannot be opened. So each display that
// is set is asked first what its clients would be told, all within one time limit: an X server for
// a connection with the credentials the X library would offer, then for one round trip; a Wayland
// compositor for one round trip. A server that refuses answers with its reason.

namespace {
const int DISPLAY_WAIT_S = 5;  // the whole check's time limit
// An X authority file holds a few entries of some dozens of bytes each.
const off_t AUTHORITY_MAX_BYTES = off_t(16) << 20;

using Clock = std::chrono::steady_clock;

struct DisplayAnswer {
  PlatDisplayState state;
  std::string why;
};

// Text from outside (a display's name, a path made from it, what a server says) as the log quotes
// it: a terminal showing the log must not run an escape sequence that came with it.
std::string quoted(const std::string& text) {
  char out[240] = "";
  append_quoted_for_log(out, int(sizeof(out)), text.c_str());
  return out;
}

std::string late(const std::string& who) {
  return who + " did not answer within " + std::to_string(DISPLAY_WAIT_S) + " s";
}

int ms_left(Clock::time_point deadline) {
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return ms > 0 ? int(ms) : 0;
}

// Waits for the descriptor to be ready for `events`; false once the deadline passed.
bool wait_socket(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    struct pollfd p = {fd, events, 0};
    int r = poll(&p, 1, ms_left(deadline));
    if (r == 1) return true;
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
}

// Connects before the deadline; -1 with errno set when it cannot (ETIMEDOUT: no answer in time).
int connect_within(int family, const sockaddr* addr, socklen_t len, Clock::time_point deadline) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, addr, len) != 0) {
    int e = errno;
    if (e == EINPROGRESS && wait_socket(fd, POLLOUT, deadline)) {
      socklen_t el = sizeof(e);
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &el);
    } else if (e == EINPROGRESS) {
      e = ETIMEDOUT;
    }
    if (e != 0) {
      close(fd);
      errno = e;
      return -1;
    }
  }
  return fd;
}

int connect_unix(const std::string& path, bool abstract, Clock::time_point deadline) {
  sockaddr_un a;
  memset(&a, 0, sizeof(a));
  a.sun_family = AF_UNIX;
  size_t skip = abstract ? 1 : 0;  // an abstract name starts with a zero byte
  if (path.size() + skip >= sizeof(a.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(a.sun_path + skip, path.data(), path.size());
  return connect_within(AF_UNIX, (const sockaddr*)&a, socklen_t(offsetof(sockaddr_un, sun_path) + skip + path.size()),
                        deadline);
}

enum Transfer { TRANSFER_DONE, TRANSFER_CLOSED, TRANSFER_LATE };

Transfer read_full(int fd, void* buf, size_t n, Clock::time_point deadline) {
  char* p = (char*)buf;
  while (n > 0) {
    if (!wait_socket(fd, POLLIN, deadline)) return TRANSFER_LATE;
    ssize_t got = read(fd, p, n);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return TRANSFER_CLOSED;
    p += got;
    n -= size_t(got);
  }
  return TRANSFER_DONE;
}

Transfer send_full(int fd, const std::string& data, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < data.size()) {
    if (!wait_socket(fd, POLLOUT, deadline)) return TRANSFER_LATE;
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return TRANSFER_CLOSED;
    sent += size_t(n);
  }
  return TRANSFER_DONE;
}

// What keeps the X library from reading the authority file to its end, "" when nothing does (or
// when there is none: it then offers no credentials). It opens the file without a time limit and
// reads until the file ends, so a FIFO, a device that never ends or a huge file would keep it, and
// the game, waiting for good.
std::string authority_hazard(const char* path) {
  if (!path) return "";
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";  // not there, or not ours to read: the library offers no credentials either
  struct stat st;
  std::string hazard;
  if (fstat(fd, &st) != 0) hazard = std::string("cannot be examined (") + strerror(errno) + ")";
  else if (S_ISREG(st.st_mode)) {
    if (st.st_size > AUTHORITY_MAX_BYTES)
      hazard = "holds " + std::to_string((long long)st.st_size) + " bytes, more than an authority file's 16 MiB";
  } else {
    // A device that ends at once (/dev/null) is read as an empty file.
    char byte;
    if (!S_ISCHR(st.st_mode) || read(fd, &byte, 1) != 0)
      hazard = "is not a regular file: the X library would wait on it or read it without end";
  }
  close(fd);
  return hazard.empty() ? "" : "the X authority file " + quoted(path) + " " + hazard;
}

// The credentials the X library offers the server at the other end of fd for display `number`:
// the authority file's best entry for the server's address (this host's name for a local server)
// and the number, of the kinds it can offer.
struct XCredentials {
  std::string name, data;
  bool unmakeable = false;  // the entry it would use is one this check cannot answer with
};

XCredentials x_credentials(int fd, int number) {
  XCredentials c;
  sockaddr_storage peer;
  socklen_t len = sizeof(peer);
  if (getpeername(fd, (sockaddr*)&peer, &len) != 0) return c;  // the library then offers none either
  unsigned short family = FamilyLocal;
  std::string address;
  if (peer.ss_family == AF_INET6) {
    const in6_addr& a = ((const sockaddr_in6*)&peer)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      in_addr v4;
      memcpy(&v4, a.s6_addr + 12, 4);
      if (v4.s_addr != htonl(INADDR_LOOPBACK)) family = FamilyInternet, address.assign((const char*)&v4, 4);
    } else if (!IN6_IS_ADDR_LOOPBACK(&a)) {
      family = FamilyInternet6;
      address.assign((const char*)a.s6_addr, 16);
    }
  } else if (peer.ss_family == AF_INET) {
    const in_addr& a = ((const sockaddr_in*)&peer)->sin_addr;
    if (a.s_addr != htonl(INADDR_LOOPBACK)) family = FamilyInternet, address.assign((const char*)&a, 4);
  }
  if (family == FamilyLocal) {
    char host[256] = "";
    if (gethostname(host, sizeof(host) - 1) != 0) return c;
    address = host;
  }
  std::string num = std::to_string(number);
  char xdm[] = "XDM-AUTHORIZATION-1", cookie[] = "MIT-MAGIC-COOKIE-1";
  char* kinds[] = {xdm, cookie};
  int kind_lengths[] = {int(strlen(xdm)), int(strlen(cookie))};
  Xauth* a = XauGetBestAuthByAddr(family, (unsigned short)address.size(), address.data(), (unsigned short)num.size(),
                                  num.data(), 2, kinds, kind_lengths);
  if (!a) return c;
  c.name.assign(a->name, a->name_length);
  c.data.assign(a->data, a->data_length);
  XauDisposeAuth(a);
  if (c.name == xdm) {
    c.unmakeable = true;
    c.name.clear();
    c.data.clear();
  }
  return c;
}

// Asks the X server on fd for a connection, and once it is granted for one round trip.
DisplayAnswer x_server_answer(int fd, int number, const std::string& where, Clock::time_point deadline) {
  std::string server = "the X server at " + where;
  XCredentials c = x_credentials(fd, number);
  auto pad = [](std::string& s) { s.append((4 - s.size() % 4) % 4, '\0'); };
  std::string req(12, '\0');
  req[0] = 'l';  // little-endian numbers follow
  req[2] = 11;   // protocol 11.0
  req[6] = char(c.name.size() & 0xFF);
  req[7] = char(c.name.size() >> 8);
  req[8] = char(c.data.size() & 0xFF);
  req[9] = char(c.data.size() >> 8);
  std::string n = c.name, d = c.data;
  pad(n);
  pad(d);
  req += n + d;
  Transfer t = send_full(fd, req, deadline);
  unsigned char head[8];
  if (t == TRANSFER_DONE) t = read_full(fd, head, sizeof(head), deadline);
  if (t == TRANSFER_LATE) return {PLAT_DISPLAY_STALLS, late(server)};
  if (t == TRANSFER_CLOSED) return {PLAT_DISPLAY_FAILS, server + " closed the connection without an answer"};
  size_t extra = size_t(head[6] | head[7] << 8) * 4;
  if (head[0] == 1) {
    // Granted: the rest of the setup, then a request whose reply is waited for (the input focus),
    // as the X library's first requests are.
    std::string setup(extra, '\0');
    t = extra ? read_full(fd, &setup[0], extra, deadline) : TRANSFER_DONE;
    const unsigned char input_focus[4] = {43, 0, 1, 0};
    if (t == TRANSFER_DONE) t = send_full(fd, std::string((const char*)input_focus, 4), deadline);
    unsigned char reply[32];
    if (t == TRANSFER_DONE) t = read_full(fd, reply, sizeof(reply), deadline);
    if (t == TRANSFER_LATE) return {PLAT_DISPLAY_STALLS, late(server)};
    if (t == TRANSFER_CLOSED) return {PLAT_DISPLAY_FAILS, server + " closed the connection it had granted"};
    return {PLAT_DISPLAY_ANSWERS, ""};
  }
  // A refusal (0) carries its reason's length in byte 1; a demand for more authentication (2) only
  // the length of what follows, the reason itself.
  size_t len = head[0] == 0 ? head[1] : extra;
  std::string reason(extra < 4096 ? extra : 4096, '\0');
  t = reason.empty() ? TRANSFER_DONE : read_full(fd, &reason[0], reason.size(), deadline);
  if (t == TRANSFER_LATE) return {PLAT_DISPLAY_STALLS, late(server)};
  if (t == TRANSFER_CLOSED) reason.clear();
  if (len < reason.size()) reason.resize(len);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\0' || reason.back() == ' ')) reason.pop_back();
  std::string said = reason.empty() ? "it gives no reason" : quoted(reason);
  // Credentials this check cannot make are not the library's: the server may take those.
  if (c.unmakeable)
    return {PLAT_DISPLAY_FAILS,
            server + " refused a connection without credentials: " + said +
                " (the X library offers XDM-AUTHORIZATION-1 credentials, which are not tried here)"};
  return {PLAT_DISPLAY_REFUSES, server + " refused the connection: " + said};
}

// Display names are [protocol/][host]:number[.screen].
DisplayAnswer x_display_answer(const std::string& display, Clock::time_point deadline) {
  std::string name = display, protocol;
  size_t colon = name.rfind(':');
  size_t slash = name.find('/');
  if (slash != std::string::npos && (colon == std::string::npos || slash < colon)) {
    protocol = name.substr(0, slash);
    name = name.substr(slash + 1);
    colon = name.rfind(':');
  }
  std::string host = colon == std::string::npos ? "" : name.substr(0, colon);
  std::string number = colon == std::string::npos ? "" : name.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5)
    return {PLAT_DISPLAY_FAILS, "it is not a display name of the form [host]:number[.screen]"};
  const char* file = XauFileName();
  std::string hazard = authority_hazard(file);
  if (!hazard.empty()) return {PLAT_DISPLAY_STALLS, hazard};
  int fd = -1;
  int err = 0;
  std::string where;
  if (host.empty() || host == "unix" || protocol == "unix") {
    where = "/tmp/.X11-unix/X" + number;
    fd = connect_unix(where, true, deadline);
    if (fd < 0) fd = connect_unix(where, false, deadline);
    err = errno;
  } else {
    std::string port = std::to_string(6000 + atoi(number.c_str()));
    where = quoted(host) + " port " + port;
    struct addrinfo hints, *found = nullptr;
    memset(&hints, 0, sizeof(hints));
    hints.ai_socktype = SOCK_STREAM;
    int g = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (g != 0) return {PLAT_DISPLAY_FAILS, "the host " + quoted(host) + " cannot be found (" + gai_strerror(g) + ")"};
    for (struct addrinfo* a = found; a && fd < 0; a = a->ai_next) {
      fd = connect_within(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
      err = errno;
    }
    freeaddrinfo(found);
  }
  if (fd < 0 && err == ETIMEDOUT) return {PLAT_DISPLAY_STALLS, late("the X server at " + where)};
  if (fd < 0) return {PLAT_DISPLAY_FAILS, "no X server answers at " + where + " (" + strerror(err) + ")"};
  DisplayAnswer answer = x_server_answer(fd, atoi(number.c_str()), where, deadline);
  close(fd);
  return answer;
}

DisplayAnswer wayland_display_answer(const std::string& display, Clock::time_point deadline) {
  std::string path = display;
  if (path[0] != '/') {
    const char* dir = getenv("XDG_RUNTIME_DIR");
    if (!dir || !dir[0]) return {PLAT_DISPLAY_FAILS, "XDG_RUNTIME_DIR, the folder of its socket, is not set"};
    path = std::string(dir) + "/" + display;
  }
  int fd = connect_unix(path, false, deadline);
  if (fd < 0 && errno == ETIMEDOUT) return {PLAT_DISPLAY_STALLS, late("the Wayland compositor at " + quoted(path))};
  if (fd < 0)
    return {PLAT_DISPLAY_FAILS, "no Wayland compositor answers at " + quoted(path) + " (" + strerror(errno) + ")"};
  // wl_display (object 1) sync (request 0) with a new callback object 2: twelve bytes in the
  // machine's own byte order. Any event back is an answer.
  uint32_t sync[3] = {1, (12u << 16) | 0u, 2};
  Transfer t = send_full(fd, std::string((const char*)sync, sizeof(sync)), deadline);
  unsigned char event[8];
  if (t == TRANSFER_DONE) t = read_full(fd, event, sizeof(event), deadline);
  close(fd);
  std::string compositor = "the Wayland compositor at " + quoted(path);
  if (t == TRANSFER_LATE) return {PLAT_DISPLAY_STALLS, late(compositor)};
  if (t == TRANSFER_CLOSED) return {PLAT_DISPLAY_FAILS, compositor + " closed the connection without an answer"};
  return {PLAT_DISPLAY_ANSWERS, ""};
}

// The answers of the displays' checks, which run side by side: one display that stalls must not
// take the other's time.
struct DisplayChecks {
  std::mutex lock;
  std::condition_variable done;
  int running = 0;
  DisplayAnswer answers[2] = {{PLAT_DISPLAY_UNSET, ""}, {PLAT_DISPLAY_UNSET, ""}};
  bool finished[2] = {false, false};
};
}  // namespace

void plat_probe_displays(const char* x_display, const char* wayland_display, PlatDisplayProbe out[2]) {
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(DISPLAY_WAIT_S);
  auto checks = std::make_shared<DisplayChecks>();
  const char* values[2] = {x_display, wayland_display};
  const char* variables[2] = {"DISPLAY", "WAYLAND_DISPLAY"};
  const char* servers[2] = {"the X server", "the Wayland compositor"};
  for (int i = 0; i < 2; i++) {
    if (!values[i] || !values[i][0]) continue;
    checks->running++;
    std::string value = values[i];
    // Detached: a name lookup that never returns is left behind, its display taken as stalled.
    std::thread([checks, i, value, deadline] {
      DisplayAnswer a = i == 0 ? x_display_answer(value, deadline) : wayland_display_answer(value, deadline);
      std::lock_guard<std::mutex> hold(checks->lock);
      checks->answers[i] = a;
      checks->finished[i] = true;
      checks->running--;
      checks->done.notify_all();
    }).detach();
  }
  std::unique_lock<std::mutex> hold(checks->lock);
  // A moment past the deadline for the checks to say how they ended.
  checks->done.wait_until(hold, deadline + std::chrono::milliseconds(250), [&] { return checks->running == 0; });
  for (int i = 0; i < 2; i++) {
    DisplayAnswer a = checks->answers[i];
    if (values[i] && values[i][0] && !checks->finished[i]) a = {PLAT_DISPLAY_STALLS, late(servers[i])};
    out[i].state = values[i] && values[i][0] ? a.state : PLAT_DISPLAY_UNSET;
    std::string why = a.why.empty() ? "" : std::string(variables[i]) + "=" + quoted(values[i]) + ": " + a.why;
    snprintf(out[i].why, sizeof(out[i].why), "%s", why.c_str());
  }
}
