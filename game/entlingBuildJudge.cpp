// Judging the actor library's build: why a failed one failed, when it is tried again, and whether a
// running one still makes progress.
#include "game/entlingBuildJudge.h"
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {
// Reasons no edit of a source can mend, as the tools word them; found anywhere in a line, whatever
// file it names (gcc reports a full disk at the line it was compiling).
const char* const outside_reasons[] = {
    "signal terminated program",  // a compiler killed or crashed: "Killed signal terminated program cc1plus"
    "internal compiler error",   "failed due to signal", "unable to execute command",
    "no space left on device",   "disk quota exceeded",  "read-only file system",
    "cannot allocate memory",    "out of memory",        "memory exhausted",
    "input/output error",        "too many open files",  "resource temporarily unavailable",
};
// How a shell reports a process that a signal ended; only on a line that is no diagnostic at a
// source line (a message of the compiler may quote the word).
const char* const signal_words[] = {"Killed", "Segmentation fault", "Bus error", "Aborted", "Terminated"};

bool word_char(char c) { return isalnum((unsigned char)c) || c == '_'; }

bool has_word(const char* line, const char* word) {
  size_t n = strlen(word);
  for (const char* p = strstr(line, word); p; p = strstr(p + 1, word))
    if ((p == line || !word_char(p[-1])) && !word_char(p[n])) return true;
  return false;
}

bool starts_with_case(const char* s, const char* prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

bool contains_case(const char* s, const char* part) {
  size_t n = strlen(part);
  for (; *s; s++)
    if (strncasecmp(s, part, n) == 0) return true;
  return false;
}

// The text after the first "file:line:" (and "column:") of the line, null when it has none.
const char* after_source_position(const char* line) {
  for (const char* p = line; *p; p++) {
    if (*p != ':' || p == line || isspace((unsigned char)p[-1]) || !isdigit((unsigned char)p[1])) continue;
    const char* q = p + 1;
    while (isdigit((unsigned char)*q)) q++;
    if (*q != ':') continue;
    q++;
    const char* col = q;
    while (isdigit((unsigned char)*col)) col++;
    if (col > q && *col == ':') q = col + 1;
    while (*q == ' ') q++;
    return q;
  }
  return nullptr;
}

void keep(char* to, size_t size, const char* line) {
  if (to[0]) return;
  snprintf(to, size, "%s", line);
}
}  // namespace

BuildLineKind judge_build_line(const char* line) {
  for (const char* reason : outside_reasons)
    if (contains_case(line, reason)) return BuildLineKind::OUTSIDE_REASON;
  if (const char* rest = after_source_position(line)) {
    if (starts_with_case(rest, "error") || starts_with_case(rest, "fatal error") ||
        strstr(rest, "undefined reference") || strstr(rest, "multiple definition"))
      return BuildLineKind::SOURCE_ERROR;
    return BuildLineKind::NOTHING;
  }
  for (const char* word : signal_words)
    if (has_word(line, word)) return BuildLineKind::OUTSIDE_REASON;
  return BuildLineKind::NOTHING;
}

void note_build_line(BuildOutcome* outcome, const char* line) {
  if (!line[0]) return;
  snprintf(outcome->last_line, sizeof(outcome->last_line), "%s", line);
  switch (judge_build_line(line)) {
    case BuildLineKind::OUTSIDE_REASON:
      keep(outcome->outside_reason, sizeof(outcome->outside_reason), line);
      break;
    case BuildLineKind::SOURCE_ERROR:
      keep(outcome->source_reason, sizeof(outcome->source_reason), line);
      break;
    case BuildLineKind::NOTHING:
      break;
  }
  if (has_word(line, "error") || has_word(line, "Error") || has_word(line, "ERROR"))
    keep(outcome->error_line, sizeof(outcome->error_line), line);
}

bool build_failure_is_retried(const BuildOutcome& outcome, int code, const char* stopped_why) {
  if (stopped_why && stopped_why[0]) return true;
  if (outcome.outside_reason[0] || code >= 128) return true;
  return !outcome.source_reason[0];
}

const char* build_failure_reason(const BuildOutcome& outcome, const char* stopped_why) {
  if (stopped_why && stopped_why[0]) return stopped_why;
  if (outcome.outside_reason[0]) return outcome.outside_reason;
  if (outcome.source_reason[0]) return outcome.source_reason;
  if (outcome.error_line[0]) return outcome.error_line;
  return outcome.last_line;
}

int build_retry_pause_ms(int attempt) {
  const int first_ms = 2000, longest_ms = 16000;
  int ms = first_ms;
  for (int i = 1; i < attempt && ms < longest_ms; i++) ms *= 2;
  return ms < longest_ms ? ms : longest_ms;
}

void start_build_progress(BuildProgress* progress, int64_t now_ms, const BuildWork& work) {
  progress->last = work;
  progress->progress_ms = now_ms;
}

int64_t note_build_progress(BuildProgress* progress, int64_t now_ms, const BuildWork& work) {
  const BuildWork& l = progress->last;
  if (work.cpu_ticks != l.cpu_ticks || work.io_bytes != l.io_bytes || work.processes != l.processes ||
      work.output_bytes != l.output_bytes)
    progress->progress_ms = now_ms;
  progress->last = work;
  return now_ms - progress->progress_ms;
}
