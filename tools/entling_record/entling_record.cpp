// What the actor library's build records of itself, from what the compiler read and wrote rather
// than from our own reading of the sources.
//
//   entling_record <source folder> <generated folder> <object file>...
// runs after the library's units are compiled: from each object's dependency output (kept beside it
// as <object>.deps by cmake/entling_compile.sh) it writes
//   entling_sources.cpp      the record of the sources read (path in the source folder, size, hash
//                            of the bytes), compiled into the library;
//   entling_unit_inputs.txt  each compiled file and every file it read outside the system's folders
//                            (the library's sources and the program's headers), for --refresh.
//
//   entling_record --refresh <generated folder>
// runs before a build, outside it: the build tool goes by times, and a file put back with an older
// time, or saved while the last build read it, would pass for built. Each compiled file that read a
// file whose bytes differ from those the last refresh saw is touched, so the build compiles it again.
//
//   entling_record --statics <library>
// runs after the library is linked: it warns, on standard output, at every namespace-scope variable
// and static local variable of the library (the file, line and name, from its debug information),
// which a live swap does not keep. A warning only: the build goes on.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "game/entlingLayouts.h"
#include "game/entlingSourceRecord.h"
#include "tools/toolUsage.h"

namespace {
bool read_text(const std::string& path, std::string* text) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *text = s.str();
  return true;
}

bool write_if_changed(const std::string& path, const std::string& text) {
  std::string old;
  if (read_text(path, &old) && old == text) return true;
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (out) return true;
  fprintf(stderr, "entling_record: error: cannot write %s\n", path.c_str());
  return false;
}

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The files a dependency file names: the target, then the file compiled, then what it read.
std::vector<std::string> depfile_paths(const std::string& text) {
  std::vector<std::string> out;
  size_t colon = text.find(": ");
  if (colon == std::string::npos) return out;
  std::string word;
  for (size_t i = colon + 2; i <= text.size(); i++) {
    char c = i < text.size() ? text[i] : ' ';
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '#')) {
      word += text[++i];
    } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      continue;
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return out;
}

bool system_file(const std::string& path) { return path.compare(0, 5, "/usr/") == 0; }

// "hash size path" lines of every file the inputs list names ("missing" for one not there).
std::map<std::string, std::string> bytes_now(const std::string& inputs) {
  std::map<std::string, std::string> now;
  std::istringstream in(inputs);
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string file = line.substr(tab + 1);
    if (now.count(file)) continue;
    long long size = 0;
    unsigned long long hash = 0;
    now[file] = entling_source_hash(file.c_str(), &size, &hash) ? std::to_string(hash) + " " + std::to_string(size)
                                                                : std::string("missing");
  }
  return now;
}

std::string bytes_record(const std::map<std::string, std::string>& now) {
  std::string record;
  for (const auto& [file, bytes] : now) record += bytes + " " + file + "\n";
  return record;
}

int record(std::string folder, const std::string& gen, char** objects, int count) {
  folder = real_path(folder);
  if (folder.empty()) {
    fprintf(stderr, "entling_record: error: no source folder\n");
    return 1;
  }
  folder += "/";
  std::vector<std::string> order;  // the sources, in the order first read
  std::set<std::string> seen;
  std::string inputs;
  for (int i = 0; i < count; i++) {
    std::string text;
    std::string deps = std::string(objects[i]) + ".deps";
    if (!read_text(deps, &text)) {
      // Without it nothing says what the object was made from: the build fails rather than record less.
      fprintf(stderr, "entling_record: error: cannot read %s (the compiler's dependency output)\n", deps.c_str());
      return 1;
    }
    std::vector<std::string> paths = depfile_paths(text);
    if (paths.empty()) {
      fprintf(stderr, "entling_record: error: %s names no file\n", deps.c_str());
      return 1;
    }
    std::string compiled = real_path(paths[0]);
    for (const std::string& p : paths) {
      std::string full = real_path(p);
      if (full.empty() || system_file(full)) continue;
      inputs += compiled + "\t" + full + "\n";
      if (full.compare(0, folder.size(), folder) == 0 && seen.insert(full).second) order.push_back(full);
    }
  }
  std::string s =
      "// Written by entling_record: the sources this build of the library was made from.\n"
      "#include \"game/entlingSourceRecord.h\"\n"
      "static const EntlingSourceRow entling_source_rows[] = {\n";
  for (const std::string& full : order) {
    long long size = 0;
    unsigned long long hash = 0;
    if (!entling_source_hash(full.c_str(), &size, &hash)) continue;
    std::string rel = full.substr(folder.size());
    std::string quoted;
    for (char c : rel) quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    s += "    {\"" + quoted + "\", " + std::to_string(size) + "LL, " + std::to_string(hash) + "ULL},\n";
  }
  s += "};\n"
       "extern \"C\" __attribute__((visibility(\"default\"))) const EntlingSourceRow* get_entling_sources(int* "
       "count) {\n"
       "  *count = int(sizeof(entling_source_rows) / sizeof(entling_source_rows[0]));\n"
       "  return entling_source_rows;\n}\n";
  // Written every time: the build runs this after any object changed, and compiles what it writes.
  std::ofstream(gen + "/entling_sources.cpp", std::ios::binary) << s;
  bool ok = write_if_changed(gen + "/entling_unit_inputs.txt", inputs);
  // The first build of a tree compiled every file: what it read is the first refresh's baseline,
  // so that the next refresh marks only what changed since.
  std::string refresh_record = gen + "/entling_refresh.txt", unused;
  if (!read_text(refresh_record, &unused)) ok &= write_if_changed(refresh_record, bytes_record(bytes_now(inputs)));
  return ok ? 0 : 1;
}

// The bytes each file had at the last refresh: "hash size path" lines.
std::map<std::string, std::string> read_refresh_record(const std::string& path) {
  std::map<std::string, std::string> r;
  std::string text;
  if (!read_text(path, &text)) return r;
  std::istringstream in(text);
  std::string hash, size, file;
  while (in >> hash >> size && std::getline(in >> std::ws, file)) r[file] = hash + " " + size;
  return r;
}

int refresh(const std::string& gen) {
  std::string text;
  // Nothing compiled yet: the build compiles every unit anyway.
  if (!read_text(gen + "/entling_unit_inputs.txt", &text)) return 0;
  std::string record_path = gen + "/entling_refresh.txt";
  std::map<std::string, std::string> last = read_refresh_record(record_path), now = bytes_now(text);
  std::map<std::string, bool> compiled_changed;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string compiled = line.substr(0, tab), file = line.substr(tab + 1);
    auto it = last.find(file);
    bool changed = it == last.end() || it->second != now[file];
    compiled_changed[compiled] = compiled_changed[compiled] || changed;
  }
  for (const auto& [compiled, changed] : compiled_changed) {
    // A compiled file newer than its object: the build compiles it again.
    if (changed && utime(compiled.c_str(), nullptr) != 0 && !last.empty())
      fprintf(stderr, "entling_record: cannot touch %s\n", compiled.c_str());
  }
  return write_if_changed(record_path, bytes_record(now)) ? 0 : 1;
}

int warn_statics(const char* library) {
  std::vector<LibraryVariable> found;
  std::string why;
  if (!read_library_variables(library, &found, &why)) {
    printf("%s: warning: its variables were not checked: %s\n", library, why.c_str());
    fflush(stdout);
    return 0;
  }
  // A header's variable is in every unit that includes it: named once.
  std::set<std::string> said;
  for (const LibraryVariable& v : found) {
    std::string file = v.file;
    if (!file.empty() && file[0] != '/') {
      std::string full = real_path(file);
      if (!full.empty()) file = full;
    }
    std::string where = file + ":" + std::to_string(v.line);
    if (!said.insert(where + " " + v.name).second) continue;
    printf(
        "%s: warning: %s '%s' starts again from its first value at every live swap of the library (what "
        "must last belongs in an object)\n",
        where.c_str(), v.local ? "static local variable" : "namespace-scope variable", v.name.c_str());
  }
  fflush(stdout);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: entling_record <source folder> <generated folder> <object file>...\n"
      "       entling_record --refresh <generated folder>\n"
      "       entling_record --statics <library>\n"
      "Writes the record of the sources the actor library's objects were compiled from (from the\n"
      "compiler's dependency output kept beside each object); --refresh marks for the next build\n"
      "every compiled file that read a file whose bytes changed since the last refresh; --statics\n"
      "warns at every namespace-scope or static local variable of the library, which a live swap\n"
      "starts again.\n";
  tool_answer_help(argc, argv, usage);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--statics" || mode == "--refresh") {
    tool_check_positional(argc - 1, argv + 1, "entling_record", usage, 1, 1);
    return mode == "--statics" ? warn_statics(argv[2]) : refresh(argv[2]);
  }
  tool_check_positional(argc, argv, "entling_record", usage, 3, INT_MAX);
  std::string gen = argv[2];
  while (gen.size() > 1 && gen.back() == '/') gen.pop_back();
  return record(argv[1], gen, argv + 3, argc - 3);
}
