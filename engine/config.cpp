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

// One line of the settings file as it stood, or one that a set added this run. A save writes each
// line as it stood, in its place (the user's comments and notes, blank lines, keys the game does not
// know), but for the settings set this run: those are written as key=value on their own line.
struct SettingLine {
  char* text;  // the line with its end, as read; null for a line added this run
  char* key;   // null for a line that holds no setting
  char* value;
  int text_len, key_len, value_len;
  bool changed;   // set this run: written from key and value, not as its text
  bool asked;     // some part of the game looked the key up
  bool reported;  // its value was named in the log as one the game cannot use
};

static DynArray<SettingLine> settings;
static bool settings_loaded = false;
static bool settings_saved = false;
// The file began with a UTF-8 byte order mark (editors add one): skipped when read, written back.
static bool settings_bom = false;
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

static char* heap_text(const char* s, int l) {
  char* p = (char*)dlmalloc(size_t(l) + 1);
  ASSERT(p);
  memcpy(p, s, size_t(l));
  p[l] = 0;
  return p;
}

static void free_settings() {
  for (SettingLine& l : settings) {
    dlfree(l.text);
    dlfree(l.key);
    dlfree(l.value);
  }
  settings.clear();
}

// The table's storage is freed by its own destructor when the program ends; its texts go just
// before it (this is made after the table, so it is destroyed first), or nothing would free them.
static struct SettingsTextsAtExit {
  ~SettingsTextsAtExit() { free_settings(); }
} settings_texts_at_exit;

static void add_setting(const char* key, int key_len, const char* value, int value_len) {
  SettingLine& l = settings.push_back();
  l = SettingLine{};
  l.key = heap_text(key, key_len);
  l.key_len = key_len;
  l.value = heap_text(value, value_len);
  l.value_len = value_len;
  l.changed = true;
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

// A line the game skips without a word: blank, a "//" comment or the version line.
static bool is_quiet_line(const char* s, int n) {
  int i = 0;
  while (i < n && is_blank(s[i])) i++;
  if (i == n || (s[i] == '/' && i + 1 < n && s[i + 1] == '/')) return true;
  int ks, kl, vs, vl;
  return parse_setting_line(s, n, &ks, &kl, &vs, &vl) && is_version_key(s + ks, kl);
}

// Text from the file as the log quotes it (escaped, cut to a log line's length).
static TempString<160> quoted_setting_text(const char* s, int n) {
  char raw[128];
  int m = n < int(sizeof(raw)) - 1 ? n : int(sizeof(raw)) - 1;
  memcpy(raw, s, size_t(m));
  raw[m] = 0;
  TempString<160> out;
  append_quoted_for_log(out.str, int(sizeof(out.str)), raw);
  return out;
}

// A run of lines that hold no setting, kept as one piece of text: a file of a million blank lines
// costs one entry, not a million.
static void keep_text(const char* text, int length) {
  if (length <= 0) return;
  SettingLine& l = settings.push_back();
  l = SettingLine{};
  l.text = heap_text(text, length);
  l.text_len = length;
}

// Splits the text into lines (each ends at LF, CR LF or a lone CR) and keeps every one; the lines
// that hold no setting and are not comments are named in the log, since the user meant something.
static void read_settings_text(const char* text, int length) {
  int i = 0;
  settings_bom = length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0;
  if (settings_bom) i = 3;
  int line_no = 0, logged = 0, unread = 0;
  int unread_from = i;  // where the run of lines without a setting began
  while (i < length) {
    int start = i;
    while (i < length && !is_eol(text[i])) i++;
    int content = i - start;
    if (i < length && text[i] == '\r') i++;
    if (i < length && text[i] == '\n' && (i == start + content || text[i - 1] == '\r')) i++;
    line_no++;
    int ks, kl, vs, vl;
    const char* s = text + start;
    if (parse_setting_line(s, content, &ks, &kl, &vs, &vl) && !is_version_key(s + ks, kl)) {
      keep_text(text + unread_from, start - unread_from);
      unread_from = i;
      SettingLine& l = settings.push_back();
      l = SettingLine{};
      l.text = heap_text(s, i - start);
      l.text_len = i - start;
      l.key = heap_text(s + ks, kl);
      l.key_len = kl;
      l.value = heap_text(s + vs, vl);
      l.value_len = vl;
    } else if (!is_quiet_line(s, content)) {
      unread++;
      if (logged++ < MAX_LOGGED_SETTING_LINES)
        debug("settings.cfg line %d is not key=value, not read (kept as it is): %s", line_no,
              quoted_setting_text(s, content).c_str());
    }
  }
  keep_text(text + unread_from, length - unread_from);
  if (unread > MAX_LOGGED_SETTING_LINES)
    debug("settings.cfg: %d more lines are not key=value, not read", unread - MAX_LOGGED_SETTING_LINES);
}

static PathString settings_file_name() { return get_appdata_folder_path("settings.cfg"); }

static void keep_unreadable_file(const char* name, const char* why) {
  settings_file_kept = true;
  debug("can't read '%s' (%s): using the default settings, the file is left as it is", name, why);
}

bool load_app_config() {
  PathString name = settings_file_name();
  int error = 0;
  FILE* f = open_regular_file(name, &error);
  if (!f) {
    if (!file_error_is_missing(error)) keep_unreadable_file(name, file_error_text(error));
    return false;
  }
  bool ok = false;
  const char* why = nullptr;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size < 0 || fseek(f, 0, SEEK_SET) != 0) why = strerror(errno);
  else if (size > MAX_SETTINGS_FILE_SIZE) why = "too large";
  else {
    char* buf = (char*)dlmalloc(size_t(size) + 1);
    if (!buf) why = "out of memory";
    else if (fread(buf, 1, size_t(size), f) != size_t(size))
      why = ferror(f) ? strerror(errno) : "shorter than its size";
    else {
      buf[size] = 0;
      free_settings();
      read_settings_text(buf, int(size));
      ok = true;
    }
    dlfree(buf);
  }
  fclose(f);
  if (!ok) keep_unreadable_file(name, why);
  return ok;
}

// The table as the file's text: each line as it stood, but a setting set this run as key=value
// with its line's end, and the lines added this run at the end. A table that holds no line of a
// file (a new file) starts with the header.
static bool write_settings_text(FILE* f) {
  bool has_file_lines = false;
  for (const SettingLine& l : settings) has_file_lines = has_file_lines || l.text;
  if (!has_file_lines) {
    SettingLine header[3] = {};
    const char* at = NEW_SETTINGS_HEADER;
    for (SettingLine& l : header) {
      int n = int(strcspn(at, "\n")) + 1;
      l.text = heap_text(at, n);
      l.text_len = n;
      at += n;
    }
    settings.insert(0, 3, header);
  }
  bool ok = !settings_bom || fputs("\xEF\xBB\xBF", f) >= 0;
  bool at_line_start = true;
  for (int i = 0; ok && i < settings.size(); i++) {
    const SettingLine& l = settings[i];
    if (!l.changed) {
      ok = fwrite(l.text, 1, size_t(l.text_len), f) == size_t(l.text_len);
      at_line_start = l.text_len > 0 && is_eol(l.text[l.text_len - 1]);
      continue;
    }
    // The line's own end, so that a file of CR LF lines stays one.
    const char* end = "\n";
    if (l.text && l.text_len >= 2 && l.text[l.text_len - 2] == '\r' && l.text[l.text_len - 1] == '\n') end = "\r\n";
    else if (l.text && l.text_len >= 1 && l.text[l.text_len - 1] == '\r') end = "\r";
    ok = (at_line_start || fputc('\n', f) != EOF) && fwrite(l.key, 1, size_t(l.key_len), f) == size_t(l.key_len) &&
         fputc('=', f) != EOF && fwrite(l.value, 1, size_t(l.value_len), f) == size_t(l.value_len) &&
         fputs(end, f) >= 0;
    at_line_start = true;
  }
  return ok;
}

static bool save_failed(const char* name, const char* why) {
  if (!save_failure_reported) debug("can't save the settings to '%s': %s", name, why);
  save_failure_reported = true;
  return false;
}

// Writes the settings whole by a new file renamed over them (FileReplacement): a crash or a full
// disk in the middle of a save never leaves a truncated settings file behind, and the save is
// synced so that it survives a power cut. A settings file that is a link (kept with the user's
// other dotfiles, say) is saved through it: the new file goes beside the link's target and replaces
// that, so the link stays and its target is never stale. The new file keeps the old one's
// permissions: a user who made the settings private keeps them so.
bool save_app_config() {
  PathString name = settings_file_name();
  if (settings_file_kept) return false;
  PathString folder = get_appdata_folder_path("");
  plat_make_folder(folder);
  PathString target;
  if (!plat_link_target(name, target.str, target.capacity())) return save_failed(name, strerror(errno));
  FileReplacement file;
  if (!file.begin(target)) return save_failed(target, file.why());
  if (!write_settings_text(file.file())) return save_failed(target, strerror(errno ? errno : EIO));
  if (!file.finish(true)) return save_failed(target, file.why());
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
  settings.free();
  settings_loaded = false;
  settings_saved = false;
  settings_file_kept = false;
  settings_bom = false;
  save_failure_reported = false;
}

static SettingLine* find_setting(const char* key) {
  int l = (int)strlen(key);
  for (SettingLine& e : settings)
    if (e.key && e.key_len == l && memcmp(e.key, key, size_t(l)) == 0) {
      e.asked = true;
      return &e;
    }
  return nullptr;
}

bool get_config_str(const char* key, char* buffer, int buffer_size) {
  ensure_settings_loaded();
  SettingLine* e = find_setting(key);
  if (!e || e->value_len + 1 > buffer_size) return false;
  memcpy(buffer, e->value, size_t(e->value_len) + 1);
  return true;
}

bool set_config_str(const char* key, const char* value, int length) {
  ensure_settings_loaded();
  if (!value) value = "";
  if (length < 0) length = (int)strlen(value);
  SettingLine* e = find_setting(key);
  if (e) {
    char* v = heap_text(value, length);
    dlfree(e->value);
    e->value = v;
    e->value_len = length;
    e->changed = true;
  } else {
    add_setting(key, (int)strlen(key), value, length);
    settings.last().asked = true;
  }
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
  SettingLine* e = find_setting(key);
  return e && e->value_len <= MAX_NUMBER_VALUE_LENGTH && read_setting_int(e->value, e->value_len, out);
}

bool set_config_int(const char* key, int value) {
  char buf[16];
  snprintf(buf, sizeof(buf), "%d", value);
  return set_config_str(key, buf);
}

bool get_config_bool(const char* key, bool* out) {
  ensure_settings_loaded();
  SettingLine* e = find_setting(key);
  return e && e->value_len <= MAX_NUMBER_VALUE_LENGTH && read_setting_bool(e->value, e->value_len, out);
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
  SettingLine* e = find_setting(d.key);
  if (!e) return d.def;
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
static void compare_key(const SettingLine& l, const char* known, int known_len, bool* same, const char** other_case) {
  if (known_len != l.key_len) return;
  if (!memcmp(known, l.key, size_t(known_len))) *same = true;
  else if (!strncasecmp(known, l.key, size_t(known_len))) *other_case = known;
}

void report_unknown_settings() {
  ensure_settings_loaded();
  // The keys that the game has asked for (the controls' bindings among them) beside the table's.
  const SettingLine* asked[64];
  int num_asked = 0;
  for (const SettingLine& l : settings)
    if (l.key && l.asked && num_asked < 64) asked[num_asked++] = &l;
  int logged = 0, unknown = 0;
  for (const SettingLine& l : settings) {
    if (!l.key || l.asked) continue;
    bool known = false;
    const char* other_case = nullptr;
    for (const AppSettingDef& d : app_settings) compare_key(l, d.key, int(strlen(d.key)), &known, &other_case);
    for (int i = 0; i < num_asked; i++) compare_key(l, asked[i]->key, asked[i]->key_len, &known, &other_case);
    if (known) continue;
    unknown++;
    if (logged++ >= MAX_LOGGED_SETTING_LINES) continue;
    TempString<160> shown = quoted_setting_text(l.key, l.key_len);
    if (other_case)
      debug("settings.cfg: %s is no setting of the game, not read (kept as it is; keys are exact: %s?)", shown.c_str(),
            other_case);
    else debug("settings.cfg: %s is no setting of the game, not read (kept as it is)", shown.c_str());
  }
  if (unknown > MAX_LOGGED_SETTING_LINES)
    debug("settings.cfg: %d more keys are no settings of the game", unknown - MAX_LOGGED_SETTING_LINES);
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

bool ConfigNode::load(const char* name) {
  int error = 0;
  FILE* f = open_regular_file(name, &error);
  if (!f) return false;
  bool ok = false;
  if (fseek(f, 0, SEEK_END) == 0) {
    long size = ftell(f);
    if (size >= 0 && size < INT_MAX && fseek(f, 0, SEEK_SET) == 0) {
      char* buf = (char*)dlmalloc(size_t(size) + 1);
      if (buf && fread(buf, 1, size_t(size), f) == size_t(size)) {
        parse(buf, int(size));
        ok = true;
      }
      dlfree(buf);
    }
  }
  fclose(f);
  return ok;
}

ConfigNode* ConfigNode::fromFile(const char* name) {
  void* mem = dlmalloc(sizeof(ConfigNode));
  ConfigNode* n = new (mem) ConfigNode();
  if (!n->load(name)) {
    n->~ConfigNode();
    dlfree(mem);
    return nullptr;
  }
  return n;
}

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
