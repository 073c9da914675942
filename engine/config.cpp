// Settings table, its file, the command-line switches and ConfigNode. Both readers share one line
// grammar: "key = value" lines, whole-line "//" comments, CR and LF line ends.
#include "engine/config.h"
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <new>
#include "engine/log.h"
#include "engine/sysUtils.h"
#include "platform/platform.h"

const char* vs_profile_name = "vs_2_0";
const char* ps_profile_name = "ps_2_0";
bool d3d_scene_without_rt_surface = true;

static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static bool is_eol(char c) { return c == '\r' || c == '\n'; }

void parse_config_lines(const char* text, int length, void (*visit)(void*, const char*, int, const char*, int),
                        void* ctx) {
  int i = 0;
  while (i < length) {
    while (i < length && is_blank(text[i])) i++;
    if (i >= length) break;
    if (is_eol(text[i])) {
      while (i < length && is_eol(text[i])) i++;
      continue;
    }
    if (text[i] == '/' && i + 1 < length && text[i + 1] == '/') {
      while (i < length && text[i] != '\r' && text[i] != '\n') i++;
      if (i < length && text[i] == '\r') i++;
      while (i < length && is_eol(text[i])) i++;
      continue;
    }
    int key_start = i;
    while (i < length && !is_blank(text[i]) && text[i] != '=' && !is_eol(text[i])) i++;
    int key_len = i - key_start;
    while (i < length && is_blank(text[i])) i++;
    if (i >= length || text[i] != '=') continue;  // no entry: scanning goes on from here
    i++;
    while (i < length && is_blank(text[i])) i++;
    int value_start = i;
    while (i < length && !is_eol(text[i])) i++;
    int value_end = i;
    while (value_end > value_start && is_blank(text[value_end - 1])) value_end--;
    while (i < length && is_eol(text[i])) i++;
    if (key_len == 16 && memcmp(text + key_start, "_CONFIG_VERSION_", 16) == 0) continue;
    visit(ctx, text + key_start, key_len, text + value_start, value_end - value_start);
  }
}

bool parse_config_int(const char* text, int* out) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') p++;
  const char* digits = p;
  if (*digits == '+' || *digits == '-') digits++;
  bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  bool any = hex ? isxdigit((unsigned char)digits[2]) != 0 : (*digits >= '0' && *digits <= '9');
  if (!any) {
    // "0x" with no hex digit still reads the 0.
    if (!(digits[0] == '0')) return false;
  }
  errno = 0;
  long long v = strtoll(p, nullptr, 0);
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *out = int(v);
  return true;
}

// ---- settings table

// The settings file's text as this game last read or wrote it, a zero after it (null while there
// was none). Lookups take their keys from it; nothing is kept per line, so a file costs its size
// and a little more. A save reads the file again and writes onto what it holds at that moment the
// settings this game set since its last save: a second game on the same data folder keeps its own.
static char* settings_text = nullptr;
static int settings_length = 0;

// A key this run looked up or set, with its value: that of the first line with the key, or the one
// set this run.
struct SettingKey {
  char* key;
  char* value;  // null: no line holds the key, and nothing set it
  int key_len, value_len;
  bool changed;   // set since the last save: the next save writes it onto the file
  bool reported;  // its value was named in the log as one the game cannot use
};

static DynArray<SettingKey> setting_keys;
static bool settings_loaded = false;
static bool settings_saved = false;
// The file exists but could not be read: it may hold the user's choices, so it is never replaced
// during this run, and changes live in memory only.
static bool settings_file_kept = false;
// A failed save is reported once; the flushes that follow retry quietly until one succeeds.
static bool save_failure_reported = false;

// Larger files are not settings; reading them whole would only cost memory.
static const long MAX_SETTINGS_FILE_SIZE = 64 << 20;
// What a settings file the game creates begins with.
static const char NEW_SETTINGS_HEADER[] = "// Game settings\n_CONFIG_VERSION_=1\n\n";
// Lines the log names in one load: a file of junk would otherwise flood it.
static const int MAX_LOGGED_SETTING_LINES = 10;
static const char UTF8_BOM[] = "\xEF\xBB\xBF";

static char* heap_text(const char* s, int l) {
  char* p = (char*)dlmalloc(size_t(l) + 1);
  ASSERT(p);
  memcpy(p, s, size_t(l));
  p[l] = 0;
  return p;
}

static void free_settings() {
  for (SettingKey& k : setting_keys) {
    dlfree(k.key);
    dlfree(k.value);
  }
  setting_keys.free();
  dlfree(settings_text);
  settings_text = nullptr;
  settings_length = 0;
}

// The table's storage is freed by its own destructor when the program ends; its texts go just
// before it (this is made after the table, so it is destroyed first), or nothing would free them.
static struct SettingsTextsAtExit {
  ~SettingsTextsAtExit() { free_settings(); }
} settings_texts_at_exit;

// One line of the settings text: its content and its end. A line ends at LF, CR LF or a lone CR, so
// that the lines of a file of any of the three kinds are numbered as an editor numbers them.

// Where the lines start: after a UTF-8 byte order mark (editors add one), which is no part of a key.
static int settings_text_start(const char* text, int length) {
  return length >= 3 && memcmp(text, UTF8_BOM, 3) == 0 ? 3 : 0;
}

bool next_text_line(const char* text, int length, int* at, TextLine* line) {
  int i = *at;
  if (i >= length) return false;
  int start = i;
  while (i < length && !is_eol(text[i])) i++;
  line->s = text + start;
  line->content = i - start;
  if (i < length && text[i] == '\r') i++;
  if (i < length && text[i] == '\n' && (i == start + line->content || text[i - 1] == '\r')) i++;
  line->end = i - start - line->content;
  *at = i;
  return true;
}

// The key and the value of one line (without its end) by the line grammar; false for a line that
// holds no setting. Unlike parse_config_lines, a line that is not "key = value" from its start
// yields nothing from its middle: "# fullscreen=1" is the user's note, not a setting.
static bool parse_setting_line(const char* s, int n, int* key_start, int* key_len, int* value_start, int* value_len) {
  int i = 0;
  while (i < n && is_blank(s[i])) i++;
  if (i == n || (s[i] == '/' && i + 1 < n && s[i + 1] == '/')) return false;
  *key_start = i;
  while (i < n && !is_blank(s[i]) && s[i] != '=') i++;
  *key_len = i - *key_start;
  while (i < n && is_blank(s[i])) i++;
  if (i == n || s[i] != '=') return false;
  i++;
  while (i < n && is_blank(s[i])) i++;
  int end = n;
  while (end > i && is_blank(s[end - 1])) end--;
  *value_start = i;
  *value_len = end - i;
  return true;
}

static bool is_version_key(const char* key, int key_len) {
  return key_len == 16 && memcmp(key, "_CONFIG_VERSION_", 16) == 0;
}

// The setting a line holds (not the version line, which every save writes and every load skips).
struct LineSetting {
  const char* key;
  const char* value;
  int key_len, value_len;
};
static bool line_setting(const TextLine& l, LineSetting* out) {
  int ks, kl, vs, vl;
  if (!parse_setting_line(l.s, l.content, &ks, &kl, &vs, &vl) || is_version_key(l.s + ks, kl)) return false;
  *out = LineSetting{l.s + ks, l.s + vs, kl, vl};
  return true;
}

// A line the game skips without a word: blank, a "//" comment or the version line.
static bool is_quiet_line(const TextLine& l) {
  int i = 0;
  while (i < l.content && is_blank(l.s[i])) i++;
  if (i == l.content || (l.s[i] == '/' && i + 1 < l.content && l.s[i + 1] == '/')) return true;
  int ks, kl, vs, vl;
  return parse_setting_line(l.s, l.content, &ks, &kl, &vs, &vl) && is_version_key(l.s + ks, kl);
}

// Text from the file as the log quotes it (escaped, cut to a log line's length). A zero byte shows
// as \x00, as the other control bytes do: the log's quoting ends a text at its first zero, and the
// quote would stop short of what the file holds.
static TempString<160> quoted_setting_text(const char* s, int n) {
  char raw[128];
  int m = n < int(sizeof(raw)) - 1 ? n : int(sizeof(raw)) - 1;
  memcpy(raw, s, size_t(m));
  raw[m] = 0;
  TempString<160> out;
  const int size = int(sizeof(out.str));
  for (int at = 0;;) {
    int before = int(strlen(out.str));
    bool whole = append_quoted_for_log(out.str, size, raw + at);
    int after = int(strlen(out.str));
    if (after == before) break;
    // The pieces after the first join the quote begun by the first.
    if (before > 0) memmove(out.str + before, out.str + before + 1, size_t(after - before));
    at += int(strlen(raw + at));
    if (!whole || at >= m) break;
    after = int(strlen(out.str)) - 1;  // at the closing quote
    if (after + 4 + 2 + 3 >= size) {
      snprintf(out.str + after, size_t(size - after), "...");
      break;
    }
    snprintf(out.str + after, size_t(size - after), "\\x00'");
    at++;
    if (at >= m) break;
    out.str[strlen(out.str) - 1] = 0;  // the next piece brings its own quotes
  }
  return out;
}

// Names in the log the lines that hold no setting and are not comments: the user meant something.
static void report_unread_lines(const char* text, int length) {
  int at = settings_text_start(text, length), line_no = 0, logged = 0, unread = 0;
  TextLine l;
  LineSetting ls;
  while (next_text_line(text, length, &at, &l)) {
    line_no++;
    if (line_setting(l, &ls) || is_quiet_line(l)) continue;
    unread++;
    if (logged++ < MAX_LOGGED_SETTING_LINES)
      debug("settings.cfg line %d is not key=value, not read (kept as it is): %s", line_no,
            quoted_setting_text(l.s, l.content).c_str());
  }
  if (unread > MAX_LOGGED_SETTING_LINES)
    debug("settings.cfg: %d more lines are not key=value, not read", unread - MAX_LOGGED_SETTING_LINES);
}

// A text in UTF-16 (Windows editors save so) reads as bytes with a zero beside every letter: no key
// would ever match, and a save would write UTF-8 lines into it.
static bool is_utf16_text(const char* text, int length) {
  if (length >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF')))
    return true;
  if (length < 4) return false;
  int pairs = length / 2 < 32 ? length / 2 : 32, zeros_first = 0, zeros_second = 0;
  for (int i = 0; i < pairs; i++) {
    zeros_first += text[2 * i] == 0 && text[2 * i + 1] != 0;
    zeros_second += text[2 * i] != 0 && text[2 * i + 1] == 0;
  }
  return zeros_first == pairs || zeros_second == pairs;
}

static PathString settings_file_name() { return get_appdata_folder_path("settings.cfg"); }

// Reads the whole settings file into a new buffer of the shared heap with a zero after it. False
// with the reason in *why and, when the file could not be opened, why not in *open_error (0 once
// it was opened).
static bool read_settings_file(const char* name, char** text, int* length, const char** why, int* open_error) {
  size_t size = 0;
  uint8_t* data = read_data_file(name, &size, why, MAX_SETTINGS_FILE_SIZE, open_error);
  if (!data) return false;
  if (is_utf16_text((const char*)data, int(size))) {
    dlfree(data);
    *why = "it is UTF-16 text; the game reads UTF-8";
    return false;
  }
  *text = (char*)data;
  *length = int(size);
  return true;
}

static void keep_unreadable_file(const char* name, const char* why) {
  settings_file_kept = true;
  debug("can't read '%s' (%s): using the default settings, the file is left as it is", name, why);
}

// The folder whose lock keeps two games from reading and writing the settings at one time.
static PathString settings_folder(const char* file) {
  PathString folder = file;
  if (char* slash = strrchr(folder.str, '/')) slash[1] = 0;
  else folder.assign(".");
  return folder;
}

// The value of a key in a text: that of the first line with it.
static bool find_in_text(const char* text, int length, const char* key, int key_len, LineSetting* out) {
  int at = settings_text_start(text, length);
  TextLine l;
  while (next_text_line(text, length, &at, &l))
    if (line_setting(l, out) && out->key_len == key_len && memcmp(out->key, key, size_t(key_len)) == 0) return true;
  return false;
}

// Takes a new text as the file's: the keys this run has not changed since its last save take their
// values from it.
static void adopt_settings_text(char* text, int length) {
  dlfree(settings_text);
  settings_text = text;
  settings_length = length;
  for (SettingKey& k : setting_keys) {
    if (k.changed) continue;
    dlfree(k.value);
    k.value = nullptr;
    k.value_len = 0;
    LineSetting ls;
    if (text && find_in_text(text, length, k.key, k.key_len, &ls)) {
      k.value = heap_text(ls.value, ls.value_len);
      k.value_len = ls.value_len;
    }
  }
}

bool load_app_config() {
  PathString name = settings_file_name();
  // The lock a save takes: that of the folder the file itself (a link's target) lies in.
  PathString target;
  if (!plat_link_target(name, target.str, target.capacity())) target = name;
  int lock = plat_lock_folder(settings_folder(target), false);
  char* text = nullptr;
  int length = 0;
  const char* why = nullptr;
  int open_error = 0;
  bool ok = read_settings_file(name, &text, &length, &why, &open_error);
  plat_unlock_folder(lock);
  if (!ok) {
    if (!file_error_is_missing(open_error)) keep_unreadable_file(name, why);
    return false;
  }
  adopt_settings_text(text, length);
  report_unread_lines(text, length);
  return true;
}

// A growing text on the shared heap.
struct TextBuilder {
  char* p = nullptr;
  size_t n = 0, cap = 0;
  void reserve(size_t c) {
    if (c <= cap) return;
    char* q = (char*)dlrealloc(p, c);
    ASSERT(q);
    p = q;
    cap = c;
  }
  void add(const char* s, size_t l) {
    if (n + l + 1 > cap) {
      size_t c = cap ? cap : 256;
      while (c < n + l + 1) c *= 2;
      reserve(c);
    }
    memcpy(p + n, s, l);
    n += l;
    p[n] = 0;
  }
  void add(const char* s) { add(s, strlen(s)); }
};

// The text of the file with this game's changes written onto it: each line as it stands, but the
// first line of each key set since the last save, which becomes key=value with the line's own end;
// the keys no line holds go at the end, with the file's kind of line end. A new file starts with
// the header.
static void merge_settings(const char* text, int length, TextBuilder& out) {
  // Room for all of it at once: a settings file may be large, and growing by doubling would cost
  // up to twice its size again.
  size_t room = size_t(length) + sizeof(NEW_SETTINGS_HEADER) + 8;
  for (const SettingKey& k : setting_keys)
    if (k.changed) room += size_t(k.key_len) + size_t(k.value_len) + 6;
  out.reserve(room);
  if (length == 0) out.add(NEW_SETTINGS_HEADER);
  const char* eol = "\n";
  TextLine l;
  for (int at = 0; next_text_line(text, length, &at, &l);)
    if (l.end) {
      eol = l.end == 2 ? "\r\n" : l.s[l.content] == '\r' ? "\r" : "\n";
      break;
    }
  int start = settings_text_start(text, length);
  out.add(text, size_t(start));
  DynArray<bool> written;
  written.resize(setting_keys.size());  // all false
  bool at_line_start = true;
  LineSetting ls;
  for (int at = start; next_text_line(text, length, &at, &l);) {
    int changed = -1;
    if (line_setting(l, &ls))
      for (int i = 0; i < setting_keys.size() && changed < 0; i++) {
        const SettingKey& k = setting_keys[i];
        if (k.changed && !written[i] && k.key_len == ls.key_len && !memcmp(k.key, ls.key, size_t(ls.key_len)))
          changed = i;
      }
    if (changed < 0) out.add(l.s, size_t(l.content + l.end));
    else {
      const SettingKey& k = setting_keys[changed];
      out.add(k.key, size_t(k.key_len));
      out.add("=");
      out.add(k.value, size_t(k.value_len));
      out.add(l.s + l.content, size_t(l.end));
      written[changed] = true;
    }
    at_line_start = l.end > 0;
  }
  for (int i = 0; i < setting_keys.size(); i++) {
    const SettingKey& k = setting_keys[i];
    if (!k.changed || written[i]) continue;
    if (!at_line_start) out.add(eol);
    out.add(k.key, size_t(k.key_len));
    out.add("=");
    out.add(k.value, size_t(k.value_len));
    out.add(eol);
    at_line_start = true;
  }
  written.free();
  if (!out.p) out.add("");
}

static bool save_failed(const char* name, const char* why) {
  if (!save_failure_reported) debug("can't save the settings to '%s': %s", name, why);
  save_failure_reported = true;
  return false;
}

// Writes the settings onto the file as it stands. Another game on the same data folder may have
// saved its own since this one read the file: the save takes the folder's lock, reads the file
// again and changes only the lines of the keys this game set, so neither game undoes the other's.
// The result goes to a new file of this save's own, renamed over the old one: a crash or a full disk
// in the middle of a save never leaves a settings file empty or cut short, and the save is synced
// so that it survives a power cut. A settings file that is a link (kept with the user's other
// dotfiles, say) is saved through it: the new file goes beside the link's target and replaces that,
// so the link stays and its target is never stale. The new file keeps the old one's permissions.
// A file with other names (hard links) is written over in place instead, so that every name keeps
// seeing it; and a file the user made read-only is not written at all.
bool save_app_config() {
  PathString name = settings_file_name();
  if (settings_file_kept) return false;
  PathString folder = get_appdata_folder_path("");
  plat_make_folder(folder);
  PathString target;
  if (!plat_link_target(name, target.str, target.capacity())) return save_failed(name, strerror(errno));
  bool writable = true;
  int names = 1;
  if (!plat_file_write_access(target, &writable, &names) && errno != ENOENT)
    return save_failed(target, strerror(errno));
  if (!writable) return save_failed(target, "the file is read-only (the changes hold for this run)");
  int lock = plat_lock_folder(settings_folder(target), true);
  char* text = nullptr;
  int length = 0;
  const char* why = nullptr;
  int open_error = 0;
  if (!read_settings_file(target, &text, &length, &why, &open_error) && !file_error_is_missing(open_error)) {
    plat_unlock_folder(lock);
    if (open_error == PLAT_NOT_REGULAR_FILE) why = "not a regular file, left as it is";
    return save_failed(target, why);
  }
  // The file as it stands now is what this game reads from here on.
  adopt_settings_text(text, length);
  TextBuilder merged;
  merge_settings(settings_text ? settings_text : "", settings_length, merged);
  bool ok = false;
  TempString<2 * MAX_PATH_BYTES> failure;
  if (names > 1) {
    ok = plat_rewrite_file(target, merged.p, merged.n);
    if (!ok) failure.assign(strerror(errno));
  } else {
    FileReplacement file;
    ok = file.begin(target, true);
    if (ok && merged.n > 0 && fwrite(merged.p, 1, merged.n, file.file()) != merged.n) {
      failure.assign(strerror(errno ? errno : EIO));
      ok = false;
    } else if (ok) ok = file.finish(true);
    if (!ok && failure.empty()) failure.assign(file.why());
  }
  plat_unlock_folder(lock);
  if (!ok) {
    dlfree(merged.p);
    return save_failed(target, failure);
  }
  for (SettingKey& k : setting_keys) k.changed = false;
  adopt_settings_text(merged.p, int(merged.n));
  save_failure_reported = false;
  debug("app config saved");
  return true;
}

static void ensure_settings_loaded() {
  if (settings_loaded) return;
  settings_loaded = true;
  settings_saved = load_app_config();
}

void reset_app_config() {
  free_settings();
  settings_loaded = false;
  settings_saved = false;
  settings_file_kept = false;
  save_failure_reported = false;
}

static SettingKey* find_setting(const char* key) {
  int l = (int)strlen(key);
  for (SettingKey& k : setting_keys)
    if (k.key_len == l && memcmp(k.key, key, size_t(l)) == 0) return &k;
  SettingKey& k = setting_keys.push_back();
  k = SettingKey{};
  k.key = heap_text(key, l);
  k.key_len = l;
  LineSetting ls;
  if (settings_text && find_in_text(settings_text, settings_length, key, l, &ls)) {
    k.value = heap_text(ls.value, ls.value_len);
    k.value_len = ls.value_len;
  }
  return &k;
}

bool get_config_str(const char* key, char* buffer, int buffer_size) {
  ensure_settings_loaded();
  SettingKey* e = find_setting(key);
  if (!e->value || e->value_len + 1 > buffer_size) return false;
  memcpy(buffer, e->value, size_t(e->value_len) + 1);
  return true;
}

int get_config_length(const char* key) {
  ensure_settings_loaded();
  SettingKey* e = find_setting(key);
  return e->value ? e->value_len : -1;
}

bool set_config_str(const char* key, const char* value, int length) {
  ensure_settings_loaded();
  if (!value) value = "";
  if (length < 0) length = (int)strlen(value);
  SettingKey* e = find_setting(key);
  char* v = heap_text(value, length);
  dlfree(e->value);
  e->value = v;
  e->value_len = length;
  e->changed = true;
  settings_saved = false;
  return true;
}

// A setting's number: decimal digits with an optional sign and nothing else, within an int. A
// leading 0 is a decimal digit like any other (a hand-edited "0640" means 640, not octal 416).
static bool read_setting_int(const char* s, int n, int* out) {
  int i = 0;
  bool negative = n > 0 && s[0] == '-';
  if (n > 0 && (s[0] == '-' || s[0] == '+')) i++;
  if (i == n) return false;
  long long v = 0;
  for (; i < n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > 1ll + INT_MAX) return false;
  }
  if (negative) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  *out = int(v);
  return true;
}

// A setting's yes or no: 1 or 0 as the game writes it, or the words people write by hand
// (true/false, yes/no, on/off, in any case).
static bool read_setting_bool(const char* s, int n, bool* out) {
  static const char* const words[][2] = {{"1", "0"}, {"true", "false"}, {"yes", "no"}, {"on", "off"}};
  for (const auto& w : words)
    for (int yes = 0; yes < 2; yes++)
      if (int(strlen(w[yes])) == n && !strncasecmp(s, w[yes], size_t(n))) {
        *out = yes == 0;
        return true;
      }
  return false;
}

// A value of 64 characters or more is no number and no yes or no: the number getters do not see it.
static const int MAX_NUMBER_VALUE_LENGTH = 63;

bool get_config_int(const char* key, int* out) {
  ensure_settings_loaded();
  SettingKey* e = find_setting(key);
  return e->value && e->value_len <= MAX_NUMBER_VALUE_LENGTH && read_setting_int(e->value, e->value_len, out);
}

bool set_config_int(const char* key, int value) {
  char buf[16];
  snprintf(buf, sizeof(buf), "%d", value);
  return set_config_str(key, buf);
}

bool get_config_bool(const char* key, bool* out) {
  ensure_settings_loaded();
  SettingKey* e = find_setting(key);
  return e->value && e->value_len <= MAX_NUMBER_VALUE_LENGTH && read_setting_bool(e->value, e->value_len, out);
}

bool set_config_bool(const char* key, bool value) { return set_config_str(key, value ? "1" : "0"); }

bool flush_app_config() {
  // Nothing was ever read or set: there is nothing to write, and writing would replace the user's
  // file with an empty table.
  // A file that could not be read is never replaced. A save that fails stays due, so the next
  // flush tries again.
  if (!settings_loaded || settings_saved || settings_file_kept) return true;
  settings_saved = save_app_config();
  return settings_saved;
}

// ---- the game's settings

static const AppSettingDef app_settings[NUM_APP_SETTINGS] = {
#define APP_SETTING_DEF(id, key, type, def, lowest, highest) {key, type, def, lowest, highest},
    APP_SETTINGS_LIST(APP_SETTING_DEF)
#undef APP_SETTING_DEF
};

const AppSettingDef& app_setting_def(AppSetting id) {
  ASSERT(id >= 0 && id < NUM_APP_SETTINGS);
  return app_settings[id];
}

bool app_setting_in_range(AppSetting id, int value) {
  const AppSettingDef& d = app_setting_def(id);
  return value >= d.lowest && value <= d.highest;
}

int get_app_setting(AppSetting id) {
  const AppSettingDef& d = app_setting_def(id);
  ensure_settings_loaded();
  SettingKey* e = find_setting(d.key);
  if (!e->value) return d.def;
  int v = 0;
  bool read = false;
  if (d.type == APP_SETTING_BOOL) {
    bool b = false;
    read = read_setting_bool(e->value, e->value_len, &b);
    v = b;
  } else read = read_setting_int(e->value, e->value_len, &v);
  if (read && v >= d.lowest && v <= d.highest) return v;
  // Said once per line: the value is read again whenever the options open.
  if (!e->reported) {
    e->reported = true;
    TempString<160> shown = quoted_setting_text(e->value, e->value_len);
    if (!read)
      debug("settings.cfg: %s %s is not %s, using %d", d.key, shown.c_str(),
            d.type == APP_SETTING_BOOL ? "1 or 0 (true/false, yes/no, on/off)" : "a whole number", d.def);
    else debug("settings.cfg: %s %d is outside %d to %d, using %d", d.key, v, d.lowest, d.highest, d.def);
  }
  return d.def;
}

// Whether the key is the name (exactly, or in another case) of a known key.
static void compare_key(const LineSetting& l, const char* known, int known_len, bool* same, const char** other_case) {
  if (known_len != l.key_len) return;
  if (!memcmp(known, l.key, size_t(known_len))) *same = true;
  else if (!strncasecmp(known, l.key, size_t(known_len))) *other_case = known;
}

void report_unknown_settings() {
  ensure_settings_loaded();
  // Every setting of the game is looked at once, so that a value it cannot use is named now, also
  // one that only a menu reads (process_priority), not when that menu first opens.
  for (int id = 0; id < NUM_APP_SETTINGS; id++) get_app_setting(AppSetting(id));
  if (!settings_text) return;
  // The first line of each key the game asked for; a later line with the key is not read.
  DynArray<int> first_line;
  first_line.resize(setting_keys.size());  // zeros
  int logged = 0, line_no = 0;
  TextLine l;
  LineSetting ls;
  for (int at = settings_text_start(settings_text, settings_length);
       next_text_line(settings_text, settings_length, &at, &l);) {
    line_no++;
    if (!line_setting(l, &ls)) continue;
    bool known = false;
    const char* other_case = nullptr;
    for (int i = 0; i < setting_keys.size() && !known; i++) {
      const SettingKey& k = setting_keys[i];
      compare_key(ls, k.key, k.key_len, &known, &other_case);
      if (!known) continue;
      if (!first_line[i]) first_line[i] = line_no;
      else if (logged++ < MAX_LOGGED_SETTING_LINES)
        debug("settings.cfg line %d gives %s again, not read (line %d gives it)", line_no,
              quoted_setting_text(ls.key, ls.key_len).c_str(), first_line[i]);
    }
    if (known) continue;
    if (logged++ >= MAX_LOGGED_SETTING_LINES) continue;
    TempString<160> shown = quoted_setting_text(ls.key, ls.key_len);
    if (other_case)
      debug("settings.cfg: %s is no setting of the game, not read (kept as it is; keys are exact: %s?)", shown.c_str(),
            other_case);
    else debug("settings.cfg: %s is no setting of the game, not read (kept as it is)", shown.c_str());
  }
  first_line.free();
  if (logged > MAX_LOGGED_SETTING_LINES)
    debug("settings.cfg: %d more lines are not read (keys given again, or no settings of the game)",
          logged - MAX_LOGGED_SETTING_LINES);
}

bool set_app_setting(AppSetting id, int value) {
  const AppSettingDef& d = app_setting_def(id);
  if (d.type == APP_SETTING_BOOL) return set_config_bool(d.key, value != 0);
  return set_config_int(d.key, value);
}

// ---- start-up settings and switches

AppStartSettings read_start_settings() {
  AppStartSettings s;
  s.screen_wd = get_app_setting(SETTING_SCREEN_WD);
  s.screen_ht = get_app_setting(SETTING_SCREEN_HT);
  s.fullscreen = get_app_setting(SETTING_FULLSCREEN) != 0;
  s.vsync = get_app_setting(SETTING_VSYNC) != 0;
  s.dev_keys = get_app_setting(SETTING_DEVKEYS) != 0;
  s.multisampling = false;  // a switch alone turns it on, for one run
  // The renderer's fixed choices, the same on every start.
  d3d_scene_without_rt_surface = true;
  vs_profile_name = "vs_2_0";
  ps_profile_name = "ps_2_0";
  return s;
}

void apply_app_switches(AppStartSettings& s, int argc, char** argv) {
  // As much of them as fits on one line (the rest counted), each escaped: the log is read on
  // terminals, and an argument may carry their escape sequences.
  char unknown[1024] = "";
  int unknown_count = 0, cut_count = 0;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!strcmp(a, "-720")) {
      s.screen_wd = 1280;
      s.screen_ht = 720;
    } else if (!strcmp(a, "-360")) {
      s.screen_wd = 640;
      s.screen_ht = 360;
    } else if (!strcmp(a, "-aa")) s.multisampling = true;
    else if (!strcmp(a, "-noaa")) s.multisampling = false;
    else if (!strcmp(a, "-vs")) s.vsync = true;
    else if (!strcmp(a, "-novs")) s.vsync = false;
    else if (!strcmp(a, "-fullscr")) s.fullscreen = true;
    else if (!strcmp(a, "-win")) s.fullscreen = false;
    else {
      unknown_count++;
      if (cut_count > 0) {
        cut_count++;
        continue;
      }
      if (unknown[0]) strcat(unknown, " ");
      if (!append_quoted_for_log(unknown, int(sizeof(unknown)), a)) cut_count = 1;
    }
  }
  if (cut_count > 0)
    debug("ignoring unknown command-line arguments: %s (the line is cut: %d of the %d not shown in full)", unknown,
          cut_count, unknown_count);
  else if (unknown_count > 0) debug("ignoring unknown command-line arguments: %s", unknown);
}

// ---- the command line's check before start-up

namespace {
const char* const app_switches[] = {"-720", "-360", "-aa", "-noaa", "-vs", "-novs", "-fullscr", "-win"};
}

const char* const app_usage_text =
    "usage: game [switch]...\n"
    "Starts ASCENDA!. The switches override the settings for this run only (nothing is saved):\n"
    "  -win       play in a window\n"
    "  -fullscr   play full screen\n"
    "  -360       640 x 360\n"
    "  -720       1280 x 720\n"
    "  -vs        vertical sync on\n"
    "  -novs      vertical sync off\n"
    "  -aa        multisampling on\n"
    "  -noaa      multisampling off\n"
    "  -h, --help this text\n"
    "A later switch overrides an earlier one. Other arguments are ignored and named in the log.\n"
    "Settings, logs and screenshots live in ASCENDA/ under $APPDATA when it is set, else under\n"
    "$XDG_DATA_HOME (~/.local/share). Without a display set SDL_VIDEODRIVER=offscreen.\n";

AppArgKind classify_app_arg(const char* arg) {
  if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) return APP_ARG_HELP;
  for (const char* s : app_switches)
    if (!strcmp(arg, s)) return APP_ARG_SWITCH;
  // The name without its dashes and without a value, compared without case.
  const char* name = arg;
  int dashes = 0;
  while (*name == '-' && dashes < 2) {
    name++;
    dashes++;
  }
  if (dashes == 0) return APP_ARG_UNKNOWN;
  size_t len = strcspn(name, "=");
  for (const char* s : app_switches)
    if (strlen(s + 1) == len && !strncasecmp(name, s + 1, len)) return APP_ARG_MISWRITTEN_SWITCH;
  return APP_ARG_UNKNOWN;
}

int check_app_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (classify_app_arg(argv[i]) == APP_ARG_HELP) {
      fputs(app_usage_text, stdout);
      return 0;
    }
  for (int i = 1; i < argc; i++)
    if (classify_app_arg(argv[i]) == APP_ARG_MISWRITTEN_SWITCH) {
      // Quoted as the log quotes it: the terminal would run an escape sequence in the argument.
      char shown[300] = "";
      append_quoted_for_log(shown, int(sizeof(shown)), argv[i]);
      fprintf(stderr, "game: %s is not a switch the game knows (they are exact, in lower case)\n%s", shown,
              app_usage_text);
      return 2;
    }
  return -1;
}

// ---- ConfigNode

void ConfigNode::clear() {
  for (ConfigEntry& e : entries) {
    e.key.clear();
    e.value.clear();
  }
  entries.free();
}

static void add_node_entry(void* ctx, const char* key, int key_len, const char* value, int value_len) {
  ConfigNode* node = (ConfigNode*)ctx;
  ConfigEntry& e = node->entries.push_back();  // zero-filled: two null Strings
  e.key.set(key, key_len);
  e.value.set(value, value_len);
}

void ConfigNode::parse(const char* text, int length) { parse_config_lines(text, length, add_node_entry, this); }

int ConfigNode::findEntry(const char* key) const {
  for (int i = 0; i < entries.size(); i++)
    if (strcmp(entries[i].key.text(), key) == 0) return i;
  return -1;
}

const char* ConfigNode::getStr(const char* key, const char* def) const {
  int i = findEntry(key);
  return i < 0 ? def : entries[i].value.text();
}

int ConfigNode::getInt(const char* key, int def) const {
  int i = findEntry(key);
  if (i < 0) return def;
  int v;
  return parse_config_int(entries[i].value.text(), &v) ? v : def;
}
