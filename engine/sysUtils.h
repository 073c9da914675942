// The engine's thin layer over the system: program and data folders and absolute names, file times,
// libraries by name, pipes, the high-resolution timer and the change watch on the program folder.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include "engine/cont/dynArray.h"
#include "engine/misc/utils.h"

extern char app_path[MAX_PATH_BYTES];

bool get_exe_filename(char* buf, int size);
bool get_exe_path(char* buf, int size);
// Cuts a file name after its last separator ("/", "\\" or ":"), keeping the separator.
void cut_after_last_separator(char* name);

// Every path is a PathString. A path that would not fit even there is fatal with a message that
// names it; try_make_full_path is for callers that can do without the file.
// The data folder lies in $APPDATA, else in $XDG_DATA_HOME, else in ~/.local/share, else in the
// program folder. A variable that is no absolute path, or too long to hold the folder's files, is
// passed over: the folder never depends on the current folder.
PathString get_appdata_path();
// Logs which data folder is in use, and why when a variable was passed over or HOME is not set.
void report_data_folder();
PathString get_appdata_path(const char* name);
PathString get_appdata_folder_path(const char* name);
PathString make_full_path(const char* name);
bool try_make_full_path(const char* name, PathString& out);
// printf into a path, fatal (naming the path) when it does not fit.
PathString make_path(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Guards a recursive folder walk: it ends at a depth limit and where a folder leads back into one
// being walked (a symlink loop), each logged once with the folder's name.
struct FolderWalk {
  enum { MAX_DEPTH = 16 };
  struct Id {
    uint64_t device, inode;
  };
  DynArray<Id> open;  // the folders from the top of the walk down to the current one
  // True when the folder (its full path) may be walked; then leave() must follow.
  bool enter(const char* path);
  void leave() { open.pop_back(); }
  ~FolderWalk() { open.free(); }
};

// The file's modification time in nanoseconds (0: none); watchers compare it for difference.
uint64_t get_file_time(const char* name);
uint64_t get_file_size(const char* name);  // 0 when the file cannot be read
// Opens an existing regular file for reading ("rb"); a FIFO, a device or a folder is refused at
// once instead of blocking the game. On failure *error holds the reason for file_error_text.
FILE* open_regular_file(const char* name, int* error);
const char* file_error_text(int error);
bool file_error_is_missing(int error);  // the file (or a folder on its way) does not exist
// Reads a whole data file into memory of the shared heap, a zero byte after its last (so that text
// readers may take it as a string); *size is its length. Every reader of the program folder's data
// goes through here or through open_regular_file: a folder, a FIFO or a device in a file's place is
// refused before anything is read or allocated (a folder's size is the file system's largest
// offset). Null on failure, with the reason in *why; a file of more than max_size bytes is refused
// as "too large". *open_error (if given): why the file could not be opened, 0 once it was.
uint8_t* read_data_file(const char* path, size_t* size, const char** why, int64_t max_size, int* open_error = nullptr);

// Creates a file afresh for writing, never through a link nor into a FIFO or a device that stands
// at its name: a regular file there (what a write cut short left, an old log) is removed first;
// anything else is refused and left as it is (PLAT_NOT_REGULAR_FILE in *error, for
// file_error_text). The new file gets the permissions of `like` when that names a regular file.
FILE* create_new_file(const char* path, const char* like, int* error);

// Writes a file whole or not at all. The bytes go to "<name>.tmp" beside it, created new
// (create_new_file), which is renamed over the file once complete: a crash or a full disk in the
// middle leaves the old file as it was, and the write never goes through a link or waits on a FIFO
// at either name. A link, FIFO, folder or device in the file's own place is refused and left as it
// is. The new file keeps the permissions of the one it replaces. Every file the program writes
// goes through here, but the log, which grows while the game runs (create_new_file).
class FileReplacement {
 public:
  FileReplacement() {}
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement() { abandon(); }
  // Creates the temporary file; false with the reason (naming the file) in why(). With own_name
  // its name is one no other writer uses ("<name>.<process>-<n>.tmp", created new, never reused):
  // for a file that two processes may write at once.
  bool begin(const char* path, bool own_name = false);
  FILE* file() const { return f; }
  // Puts the complete file in its place (synced to the disk first when asked, so that it survives
  // a power cut: the settings); false with the reason in why(), the old file as it was.
  bool finish(bool sync_to_disk = false);
  // Removes the temporary file; the old one stays as it was. A replacement neither finished nor
  // abandoned is abandoned when it ends.
  void abandon();
  const char* why() const { return reason.c_str(); }

 private:
  FILE* f = nullptr;
  PathString target, temp;
  TempString<2 * MAX_PATH_BYTES> reason;
};
// The same for bytes in memory; false with the reason in *why.
bool write_whole_file(const char* path, const void* data, size_t size, TempString<2 * MAX_PATH_BYTES>* why);
void shell_execute(const char* operation, const char* file, const char* parameters, const char* folder);

// Refuses a file that is not a complete shared object (logged with the reason), logs the loader's
// text when the load fails; get_library_error then holds the reason.
void* load_library(const char* file_name);
const char* get_library_error();
// True while a module loaded from this exact name is still mapped.
bool library_still_loaded(const char* file_name);
void* get_library_proc(void* module, const char* name);
bool free_library(void* module);

int get_pipe_bytes_available(FILE* stream);

// Timer: 64-bit ticks, multiplications before divisions, truncating toward zero.
void init_timer();
int64_t get_ref_time();
int64_t time_ticks_per_sec();
int64_t msec_to_ticks(int64_t ms);
int get_time_msec(int64_t ticks);
int get_time_usec(int64_t ticks);
float get_time_sec(int64_t ticks);

void open_dir_watch();
void poll_dir_watch();
void close_dir_watch();
// Change records drained since the watch opened (-1 while it is not open): the watch covers the
// program folder's whole tree.
int dir_watch_record_count();

// GPU activity for the statistics overlay, in percent. The driver of the cards that report it
// (amdgpu) writes it to "/sys/class/drm/card<N>/device/gpu_busy_percent": the first card with that
// file is read; elsewhere, or when the read fails or gives a value outside 0..100, there is none.
bool init_gpu_activity();
// The same with another folder in the place of "/sys/class/drm" (tests use a fake one).
bool init_gpu_activity_in(const char* drm_folder);
bool get_gpu_activity(int* percent);
void close_gpu_activity();

// Changes whenever the file is written or replaced, even within one step of the file clock; 0
// when the file cannot be read.
uint64_t get_file_stamp(const char* name);
