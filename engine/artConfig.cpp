// Reading the art's ".cfg" files whole (see artConfig.h).
#include "engine/artConfig.h"
#include <limits.h>
#include <string.h>
#include <new>
#include "engine/log.h"
#include "engine/sharedHeap.h"
#include "engine/sysUtils.h"

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// An optional sign, then decimal digits or "0x" and hexadecimal ones, and nothing else: "-" or
// "1x" is what is left of a number cut short or mistyped.
static bool is_whole_number(const char* s, size_t n) {
  size_t i = 0;
  if (i < n && (s[i] == '+' || s[i] == '-')) i++;
  bool hex = n - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X');
  if (hex) i += 2;
  if (i == n) return false;
  for (; i < n; i++) {
    unsigned char c = (unsigned char)s[i];
    bool digit = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!digit) return false;
  }
  return true;
}

static void quote_line(TempString<512>* why, int line, const char* what, const char* s, size_t n) {
  char text[128];
  size_t shown = n < sizeof(text) - 1 ? n : sizeof(text) - 1;
  memcpy(text, s, shown);
  text[shown] = 0;
  char quoted[200] = "";
  append_quoted_for_log(quoted, int(sizeof(quoted)), text);
  why->format("line %d %s: %s", line, what, quoted);
}

bool check_art_config_text(const char* text, size_t length, const char* const* number_keys, TempString<512>* why) {
  if (length > size_t(INT_MAX)) {
    why->assign("it is too long for a file of settings");
    return false;
  }
  // Lines end as the settings file's do: CR LF, LF or a lone CR.
  int line = 0, at = 0;
  TextLine l;
  while (next_text_line(text, int(length), &at, &l)) {
    line++;
    size_t start = size_t(l.s - text), end = start + size_t(l.content);
    for (size_t i = start; i < end; i++) {
      unsigned char c = (unsigned char)text[i];
      if ((c < 0x20 && c != '\t') || c == 0x7F) {
        why->format("it is not text: line %d holds the byte 0x%02X", line, c);
        return false;
      }
    }
    size_t b = start;
    while (b < end && is_blank(text[b])) b++;
    size_t e = end;
    while (e > b && is_blank(text[e - 1])) e--;
    if (b == e || (e - b >= 2 && text[b] == '/' && text[b + 1] == '/')) continue;
    size_t k = b;
    while (k < e && !is_blank(text[k]) && text[k] != '=') k++;
    size_t eq = k;
    while (eq < e && is_blank(text[eq])) eq++;
    if (k == b || eq == e || text[eq] != '=') {
      quote_line(why, line, "is not key=value", text + b, e - b);
      return false;
    }
    size_t v = eq + 1;
    while (v < e && is_blank(text[v])) v++;
    for (const char* const* key = number_keys; key && *key; key++)
      if (strlen(*key) == k - b && memcmp(*key, text + b, k - b) == 0 && !is_whole_number(text + v, e - v)) {
        quote_line(why, line, "has no whole number", text + b, e - b);
        return false;
      }
  }
  return true;
}

ConfigNode* load_art_config(const char* path, const char* const* number_keys, TempString<512>* why) {
  size_t size = 0;
  const char* read_error = "";
  // A few lines of settings: a file of a megabyte is no such file.
  uint8_t* bytes = read_data_file(path, &size, &read_error, 1 << 20);
  if (!bytes) {
    why->assign(read_error);
    return nullptr;
  }
  ConfigNode* node = nullptr;
  if (check_art_config_text((const char*)bytes, size, number_keys, why)) {
    node = new (dlmalloc(sizeof(ConfigNode))) ConfigNode();
    node->parse((const char*)bytes, int(size));
    // An empty file is read whole, but is most likely one whose save went wrong: said, not refused.
    if (node->entries.size() == 0) debug("'%s' holds no setting: each keeps its default", path);
  }
  dlfree(bytes);
  return node;
}
