// Variables that a live swap restarts, read from the symbol tables of the library's objects.
#include "tools/entling_layout_gen/staticScan.h"
#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool starts_with(const std::string& s, const char* p) { return s.compare(0, strlen(p), p) == 0; }

std::string demangle(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || !d) return name;
  std::string r = d;
  free(d);
  return r;
}

// What the compiler and the runtime keep for themselves, the same in every build.
bool compiler_own(const char* mangled, const std::string& name) {
  return strncmp(mangled, "_ZGV", 4) == 0 || strncmp(mangled, "DW.ref.", 7) == 0 || starts_with(name, "std::") ||
         starts_with(name, "__gnu_cxx::") || starts_with(name, "__cxxabiv1::") ||
         (mangled[0] == '_' && mangled[1] == '_');
}

// The file mapped for reading; unmapped at the end of the scan.
struct Mapped {
  const unsigned char* data = nullptr;
  size_t size = 0;
  ~Mapped() {
    if (data) munmap(const_cast<unsigned char*>(data), size);
  }
  bool has(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }
};

bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The name without its scopes: "tick()::n" gives "n", "(anonymous namespace)::count" "count".
std::string bare_name(const std::string& name) {
  size_t e = name.size();
  while (e > 0 && !ident_char(name[e - 1])) e--;
  size_t b = e;
  while (b > 0 && ident_char(name[b - 1])) b--;
  return name.substr(b, e - b);
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t p = 0;
  while (p <= text.size()) {
    size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    lines.push_back(text.substr(p, e - p));
    p = e + 1;
  }
  return lines;
}

bool has_word(const std::string& s, const char* word) {
  size_t n = strlen(word);
  for (size_t p = s.find(word); p != std::string::npos; p = s.find(word, p + 1))
    if ((p == 0 || !ident_char(s[p - 1])) && (p + n >= s.size() || !ident_char(s[p + n]))) return true;
  return false;
}

// Where on the line the name is declared: the name as a word of its own, after a type (a word, "*",
// "&", ">", a scope "::" or a "," of a list) and before what ends a declarator. npos when not.
size_t declared_at(const std::string& line, const std::string& name) {
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line.compare(first, 2, "//") == 0 || line[first] == '*' ||
      line.compare(first, 2, "/*") == 0 || line[first] == '#')
    return std::string::npos;
  for (size_t p = line.find(name); p != std::string::npos; p = line.find(name, p + 1)) {
    size_t e = p + name.size();
    if ((p > 0 && ident_char(line[p - 1])) || (e < line.size() && ident_char(line[e]))) continue;
    size_t after = line.find_first_not_of(" \t", e);
    if (after != std::string::npos && !strchr(";=[{(,", line[after])) continue;
    size_t before = p;
    while (before > 0 && (line[before - 1] == ' ' || line[before - 1] == '\t')) before--;
    if (before == 0 || !(ident_char(line[before - 1]) || strchr("*&>:,", line[before - 1]))) continue;
    // A word that makes it an expression, not a type: "return count;".
    size_t wb = before;
    while (wb > 0 && ident_char(line[wb - 1])) wb--;
    std::string word = line.substr(wb, before - wb);
    if (word == "return" || word == "case" || word == "throw" || word == "delete" || word == "else" || word == "goto" ||
        word == "co_return" || word == "sizeof" || word == "new" || word == "do")
      continue;
    return p;
  }
  return std::string::npos;
}
}  // namespace

bool scan_object_statics(const std::string& path, std::vector<StaticVariable>* found, std::string* why) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    *why = std::string("cannot open it: ") + strerror(errno);
    return false;
  }
  struct stat st;
  Mapped m;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      m.data = static_cast<const unsigned char*>(p);
      m.size = size_t(st.st_size);
    }
  }
  close(fd);
  Elf64_Ehdr eh;
  if (!m.data || !m.has(0, sizeof(eh)) || memcmp(m.data, ELFMAG, SELFMAG) != 0 || m.data[EI_CLASS] != ELFCLASS64) {
    *why = "not a 64-bit ELF file";
    return false;
  }
  memcpy(&eh, m.data, sizeof(eh));
  if (eh.e_type != ET_REL || eh.e_shentsize != sizeof(Elf64_Shdr) ||
      !m.has(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr)) || eh.e_shstrndx >= eh.e_shnum) {
    *why = "not an object file, or its section table is cut";
    return false;
  }
  std::vector<Elf64_Shdr> sh(eh.e_shnum);
  memcpy(sh.data(), m.data + eh.e_shoff, sh.size() * sizeof(Elf64_Shdr));
  auto str_at = [&](const Elf64_Shdr& table, uint32_t at) -> const char* {
    if (at >= table.sh_size || !m.has(table.sh_offset, table.sh_size)) return nullptr;
    const char* s = reinterpret_cast<const char*>(m.data + table.sh_offset + at);
    return memchr(s, 0, table.sh_size - at) ? s : nullptr;
  };
  const Elf64_Shdr& names = sh[eh.e_shstrndx];
  bool symbols_seen = false;
  for (const Elf64_Shdr& tab : sh) {
    if (tab.sh_type != SHT_SYMTAB) continue;
    if (tab.sh_entsize != sizeof(Elf64_Sym) || !m.has(tab.sh_offset, tab.sh_size) || tab.sh_link >= sh.size()) {
      *why = "its symbol table is cut";
      return false;
    }
    symbols_seen = true;
    const Elf64_Shdr& strings = sh[tab.sh_link];
    for (uint64_t i = 0; i < tab.sh_size / sizeof(Elf64_Sym); i++) {
      Elf64_Sym s;
      memcpy(&s, m.data + tab.sh_offset + i * sizeof(Elf64_Sym), sizeof(s));
      int type = ELF64_ST_TYPE(s.st_info);
      if ((type != STT_OBJECT && type != STT_TLS) || s.st_shndx == SHN_UNDEF || s.st_shndx == SHN_ABS) continue;
      // A common symbol has no section yet: it will be zeroed writable storage.
      if (s.st_shndx != SHN_COMMON) {
        if (s.st_shndx >= sh.size() || !(sh[s.st_shndx].sh_flags & SHF_WRITE)) continue;
        // Written once by the loader's relocations, read-only after: a table of pointers that is const.
        const char* section = str_at(names, sh[s.st_shndx].sh_name);
        if (section && strncmp(section, ".data.rel.ro", 12) == 0) continue;
      }
      const char* mangled = str_at(strings, s.st_name);
      if (!mangled || !*mangled) continue;
      std::string name = demangle(mangled);
      if (compiler_own(mangled, name)) continue;
      found->push_back({name, strncmp(mangled, "_ZZ", 3) == 0});
    }
  }
  if (!symbols_seen) {
    *why = "it has no symbol table";
    return false;
  }
  return true;
}

int static_declaration_line(const std::string& text, const StaticVariable& v) {
  std::string name = bare_name(v.name);
  if (name.empty()) return 0;
  std::vector<std::string> lines = split_lines(text);
  // A static local is declared "static" (or "thread_local"); a namespace-scope one is most often
  // declared so too, else with its type alone.
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1 && v.local) break;
    for (size_t i = 0; i < lines.size(); i++) {
      size_t at = declared_at(lines[i], name);
      if (at == std::string::npos) continue;
      std::string head = lines[i].substr(0, at);
      bool storage = has_word(head, "static") || has_word(head, "thread_local");
      if (pass == 0 && !storage) continue;
      if (has_word(head, "extern")) continue;
      return int(i) + 1;
    }
  }
  return 0;
}

bool static_declaration_is_const(const std::string& text, int line, const StaticVariable& v) {
  std::vector<std::string> lines = split_lines(text);
  if (line < 1 || size_t(line) > lines.size()) return false;
  const std::string& l = lines[size_t(line) - 1];
  size_t at = declared_at(l, bare_name(v.name));
  if (at == std::string::npos) return false;
  std::string head = l.substr(0, at);
  // The last "const" (or "constexpr") binds the object itself when no "*" follows it.
  size_t c = std::string::npos;
  for (size_t p = head.find("const"); p != std::string::npos; p = head.find("const", p + 1))
    if ((p == 0 || !ident_char(head[p - 1])) &&
        (head.compare(p, 9, "constexpr") == 0 || p + 5 >= head.size() || !ident_char(head[p + 5])))
      c = p;
  return c != std::string::npos && head.find('*', c) == std::string::npos;
}
