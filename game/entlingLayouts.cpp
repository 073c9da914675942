// Class layouts and writable variables from DWARF (see entlingLayouts.h), read with elfutils' libdw.
// Each compile unit is walked twice: once for the qualified name of every type it declares (a
// member may name a type declared further on), once to describe each class it defines.
#include "game/entlingLayouts.h"
#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <deque>
#include <mutex>

namespace {

// DWARF's attribute that leads from an out-of-line definition (a method's body, a static member's
// storage) back to the declaration inside its class, spelled by its number (0x47).
constexpr int AT_DECLARED_AS = 0x47;
struct DwarfFile {
  int fd = -1;
  Dwarf* dw = nullptr;
  ~DwarfFile() {
    if (dw) dwarf_end(dw);
    if (fd >= 0) close(fd);
  }
  bool open(const char* path, std::string* why) {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      *why = std::string("cannot open ") + path + ": " + strerror(errno);
      return false;
    }
    dw = dwarf_begin(fd, DWARF_C_READ);
    if (!dw) {
      *why = std::string(path) + " has no debug information (" + dwarf_errmsg(-1) + ")";
      return false;
    }
    return true;
  }
};

bool is_class_tag(int tag) {
  return tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type;
}

bool has_flag(Dwarf_Die* die, unsigned attr) {
  Dwarf_Attribute a;
  bool set = false;
  return dwarf_attr(die, attr, &a) && dwarf_formflag(&a, &set) == 0 && set;
}

bool attr_die(Dwarf_Die* die, unsigned attr, Dwarf_Die* out) {
  Dwarf_Attribute a;
  return dwarf_attr_integrate(die, attr, &a) && dwarf_formref_die(&a, out);
}

bool attr_unsigned(Dwarf_Die* die, unsigned attr, Dwarf_Word* out) {
  Dwarf_Attribute a;
  return dwarf_attr(die, attr, &a) && dwarf_formudata(&a, out) == 0;
}

// The declaring file as a full path: a relative one is taken from the unit's compile folder, and
// "dir/../" steps are folded.
std::string decl_file(Dwarf_Die* die) {
  const char* f = dwarf_decl_file(die);
  if (!f) return "";
  std::string path = f;
  Dwarf_Die cu;
  Dwarf_Attribute a;
  const char* dir = nullptr;
  if (path[0] != '/' && dwarf_diecu(die, &cu, nullptr, nullptr) && dwarf_attr(&cu, DW_AT_comp_dir, &a))
    dir = dwarf_formstring(&a);
  if (dir) path = std::string(dir) + "/" + path;
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t e = path.find('/', at);
    if (e == std::string::npos) e = path.size();
    std::string part = path.substr(at, e - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = e + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += (path[0] == '/' ? "/" : out.empty() ? "" : "/") + p;
  return out;
}

std::string base_name(const std::string& file) {
  size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// One compile unit's walk: the qualified names of its types by DIE offset, its class definitions.
// A unit holds thousands of types and functions from the headers it includes: their names are kept
// as a scope and the compiler's own text, and spelled out only where one is used.
struct UnitWalk {
  struct Scope {
    int parent;
    const char* name;
    const char* suffix;  // "::" after a namespace or class, "()::" after a function
  };
  std::vector<Scope> scopes = {{-1, "", ""}};
  std::vector<std::string> spelled = {""};
  std::vector<bool> is_spelled = {true};
  struct Named {
    int scope;
    const char* name;
  };
  std::unordered_map<Dwarf_Off, Named> names;
  struct Found {
    Dwarf_Die die;
    Named name;
    bool local;  // keyed with its file
  };
  std::vector<Found> classes;
  std::deque<std::string> owned;  // names spelled here, not by the compiler (kept in place)

  int add_scope(int parent, const char* name, const char* suffix) {
    scopes.push_back({parent, name, suffix});
    spelled.emplace_back();
    is_spelled.push_back(false);
    return int(scopes.size()) - 1;
  }
  const std::string& scope_text(int id) {
    if (!is_spelled[size_t(id)]) {
      const Scope& sc = scopes[size_t(id)];
      std::string text = scope_text(sc.parent) + sc.name + sc.suffix;
      spelled[size_t(id)] = std::move(text);
      is_spelled[size_t(id)] = true;
    }
    return spelled[size_t(id)];
  }
  std::string text_of(const Named& n) { return scope_text(n.scope) + n.name; }

  // A function's scope, by its full signature where the compiler gave its symbol ("f(int)::",
  // "Hero::update(float)::"): two overloads' local classes are two classes. By its name alone
  // ("f()::") otherwise.
  int function_scope(Dwarf_Die* function_die, const Named& function) {
    Dwarf_Attribute a;
    const char* symbol = nullptr;
    if (dwarf_attr_integrate(function_die, DW_AT_linkage_name, &a) ||
        dwarf_attr_integrate(function_die, DW_AT_MIPS_linkage_name, &a))
      symbol = dwarf_formstring(&a);
    int status = -1;
    char* signature = symbol ? abi::__cxa_demangle(symbol, nullptr, nullptr, &status) : nullptr;
    if (status != 0 || !signature) {
      free(signature);
      return add_scope(function.scope, function.name, "()::");
    }
    owned.emplace_back(signature);
    free(signature);
    return add_scope(0, owned.back().c_str(), "::");
  }

  // scope: the enclosing namespaces, classes and functions; local: inside an anonymous namespace
  // or a function.
  void walk(Dwarf_Die* parent, int scope, bool local) {
    Dwarf_Die child;
    if (dwarf_child(parent, &child) != 0) return;
    do {
      int tag = dwarf_tag(&child);
      // Most of a unit is functions' parameters, variables and calls: their names are never asked.
      bool kept = tag == DW_TAG_namespace || is_class_tag(tag) || tag == DW_TAG_enumeration_type ||
                  tag == DW_TAG_typedef || tag == DW_TAG_base_type || tag == DW_TAG_unspecified_type ||
                  tag == DW_TAG_subprogram;
      const char* name = kept ? dwarf_diename(&child) : nullptr;
      if (tag == DW_TAG_namespace) {
        walk(&child, add_scope(scope, name ? name : "(anonymous namespace)", "::"), local || !name);
      } else if (is_class_tag(tag) || tag == DW_TAG_enumeration_type || tag == DW_TAG_typedef ||
                 tag == DW_TAG_base_type || tag == DW_TAG_unspecified_type) {
        if (name) names[dwarf_dieoffset(&child)] = {scope, name};
        if (is_class_tag(tag) && name && !has_flag(&child, DW_AT_declaration)) {
          classes.push_back({child, {scope, name}, local});
          walk(&child, add_scope(scope, name, "::"), local);
        } else if (tag == DW_TAG_typedef && name) {
          // An unnamed class named by a typedef is known by that name.
          Dwarf_Die target;
          if (attr_die(&child, DW_AT_type, &target) && is_class_tag(dwarf_tag(&target)) && !dwarf_diename(&target) &&
              !has_flag(&target, DW_AT_declaration)) {
            names[dwarf_dieoffset(&target)] = {scope, name};
            classes.push_back({target, {scope, name}, local});
          }
        }
      } else if (tag == DW_TAG_subprogram) {
        // Classes local to a function: named by the function (a method by its class, through the
        // declaration its definition names), keyed by their file.
        Named function = {scope, name ? name : "(function)"};
        if (has_flag(&child, DW_AT_declaration)) names[dwarf_dieoffset(&child)] = function;
        Dwarf_Die spec;
        if (attr_die(&child, AT_DECLARED_AS, &spec)) {
          auto it = names.find(dwarf_dieoffset(&spec));
          if (it != names.end()) function = it->second;
        }
        if (dwarf_haschildren(&child)) walk(&child, function_scope(&child, function), true);
      } else if (tag == DW_TAG_lexical_block) {
        walk(&child, scope, true);
      }
    } while (dwarf_siblingof(&child, &child) == 0);
  }

  // A type as text; false when it holds something not known here.
  bool type_text(Dwarf_Die* die, std::string* out, std::string* why, int depth) {
    if (depth > 24) {
      *why = "a type nested too deeply";
      return false;
    }
    int tag = dwarf_tag(die);
    Dwarf_Die inner;
    bool has_inner = attr_die(die, DW_AT_type, &inner);
    switch (tag) {
      case DW_TAG_base_type:
      case DW_TAG_unspecified_type:
      case DW_TAG_enumeration_type: {
        auto it = names.find(dwarf_dieoffset(die));
        const char* n = dwarf_diename(die);
        *out += it != names.end() ? text_of(it->second) : n ? n : "(enum)";
        *out += "/" + std::to_string(dwarf_bytesize(die));
        return true;
      }
      case DW_TAG_structure_type:
      case DW_TAG_class_type:
      case DW_TAG_union_type: {
        auto it = names.find(dwarf_dieoffset(die));
        if (it != names.end()) {
          *out += text_of(it->second);
          return true;
        }
        if (const char* n = dwarf_diename(die)) {
          *out += n;
          return true;
        }
        // A class without a name (an anonymous union, "struct { } v"): described where it is held.
        *out += tag == DW_TAG_union_type ? "union{" : "struct{";
        if (!class_text(die, out, why, depth + 1)) return false;
        *out += "}";
        return true;
      }
      case DW_TAG_typedef: {
        auto it = names.find(dwarf_dieoffset(die));
        const char* n = dwarf_diename(die);
        *out += it != names.end() ? text_of(it->second) : n ? n : "";
        *out += "=";
        if (!has_inner) {
          *out += "void";
          return true;
        }
        return type_text(&inner, out, why, depth + 1);
      }
      case DW_TAG_pointer_type:
      case DW_TAG_reference_type:
      case DW_TAG_rvalue_reference_type:
      case DW_TAG_const_type:
      case DW_TAG_volatile_type:
      case DW_TAG_restrict_type:
      case DW_TAG_atomic_type: {
        static const char* const word[] = {"*", "&", "&&", "const ", "volatile ", "restrict ", "_Atomic "};
        int k = tag == DW_TAG_pointer_type            ? 0
                : tag == DW_TAG_reference_type        ? 1
                : tag == DW_TAG_rvalue_reference_type ? 2
                : tag == DW_TAG_const_type            ? 3
                : tag == DW_TAG_volatile_type         ? 4
                : tag == DW_TAG_restrict_type         ? 5
                                                      : 6;
        if (k >= 3) *out += word[k];
        // A pointer to a class is a pointer whatever the class: its name is enough.
        if (!has_inner) *out += "void";
        else if (!type_text(&inner, out, why, depth + 1)) return false;
        if (k < 3) *out += word[k];
        return true;
      }
      case DW_TAG_array_type: {
        if (!has_inner || !type_text(&inner, out, why, depth + 1)) {
          if (why->empty()) *why = "an array without an element type";
          return false;
        }
        Dwarf_Die sub;
        if (dwarf_child(die, &sub) == 0) {
          do {
            Dwarf_Word n = 0;
            if (attr_unsigned(&sub, DW_AT_count, &n)) *out += "[" + std::to_string(n) + "]";
            else if (attr_unsigned(&sub, DW_AT_upper_bound, &n)) *out += "[" + std::to_string(n + 1) + "]";
            else *out += "[]";
          } while (dwarf_siblingof(&sub, &sub) == 0);
        }
        return true;
      }
      case DW_TAG_subroutine_type:
        *out += "(function)";
        return true;
      case DW_TAG_ptr_to_member_type:
        *out += "(member pointer)/" + std::to_string(dwarf_bytesize(die));
        return true;
      default:
        *why = "a type of DWARF kind 0x" + to_hex(tag);
        return false;
    }
  }

  static std::string to_hex(int v) {
    char b[16];
    snprintf(b, sizeof(b), "%x", v);
    return b;
  }

  // A class's size, bases and data members in order as text; false when something in it is not
  // known here (then why says what).
  bool class_text(Dwarf_Die* die, std::string* out, std::string* why, int depth) {
    *out += "size " + std::to_string(dwarf_bytesize(die));
    Dwarf_Die child;
    if (dwarf_child(die, &child) != 0) return true;
    do {
      int tag = dwarf_tag(&child);
      switch (tag) {
        case DW_TAG_member:
        case DW_TAG_inheritance: {
          // A static data member (a declaration without a place) is no part of the object.
          if (tag == DW_TAG_member && has_flag(&child, DW_AT_declaration)) break;
          const char* name = dwarf_diename(&child);
          *out += tag == DW_TAG_inheritance ? "; base " : std::string("; ") + (name ? name : "") + ":";
          Dwarf_Die type;
          if (!attr_die(&child, DW_AT_type, &type)) {
            *why = std::string("member ") + (name ? name : "") + " without a type";
            return false;
          }
          if (!type_text(&type, out, why, depth + 1)) return false;
          Dwarf_Word at = 0;
          Dwarf_Attribute a;
          if (dwarf_attr(&child, DW_AT_data_member_location, &a)) {
            // A place given by an expression (a virtual base) is not a place this reader knows.
            if (dwarf_formudata(&a, &at) != 0) {
              *why = std::string("the place of ") + (name ? name : "a base") + " is not a constant";
              return false;
            }
            *out += " @" + std::to_string(at);
          } else if (attr_unsigned(&child, DW_AT_data_bit_offset, &at)) {
            *out += " @bit " + std::to_string(at);
          } else if (dwarf_tag(die) != DW_TAG_union_type) {
            *why = std::string("member ") + (name ? name : "") + " without a place";
            return false;
          }
          Dwarf_Word bits = 0;
          if (attr_unsigned(&child, DW_AT_bit_size, &bits)) *out += " bits " + std::to_string(bits);
          if (attr_unsigned(&child, DW_AT_bit_offset, &bits)) *out += " bit offset " + std::to_string(bits);
          if (attr_unsigned(&child, DW_AT_byte_size, &bits)) *out += " bytes " + std::to_string(bits);
          break;
        }
        // What is not a part of an object: methods, nested types (described on their own), static
        // members, template parameters, friends.
        case DW_TAG_subprogram:
        case DW_TAG_structure_type:
        case DW_TAG_class_type:
        case DW_TAG_union_type:
        case DW_TAG_enumeration_type:
        case DW_TAG_typedef:
        case DW_TAG_variable:
        case DW_TAG_template_type_parameter:
        case DW_TAG_template_value_parameter:
        case DW_TAG_GNU_template_template_param:
        case DW_TAG_GNU_template_parameter_pack:
        case DW_TAG_friend:
        case DW_TAG_imported_declaration:
        case DW_TAG_imported_module:
        // Types the compiler wrote down inside the class (the type of a constant member).
        case DW_TAG_const_type:
        case DW_TAG_volatile_type:
        case DW_TAG_pointer_type:
        case DW_TAG_reference_type:
        case DW_TAG_rvalue_reference_type:
        case DW_TAG_array_type:
        case DW_TAG_subroutine_type:
        case DW_TAG_ptr_to_member_type:
        case DW_TAG_base_type:
        case DW_TAG_unspecified_type:
          break;
        default:
          *why = "a part of DWARF kind 0x" + to_hex(tag);
          return false;
      }
    } while (dwarf_siblingof(&child, &child) == 0);
    return true;
  }
};

void read_unit(Dwarf_Die* cu, LayoutTable* out) {
  UnitWalk w;
  w.walk(cu, 0, false);
  for (UnitWalk::Found& f : w.classes) {
    // Each header's classes are in every unit that includes it: described once. A local class is
    // described in each unit, and must be the same wherever it is seen.
    std::string key = w.text_of(f.name);
    auto it = out->classes.find(key);
    if (!f.local && it != out->classes.end()) {
      // The same name from another file may be another class: the name stands for one layout only
      // if both are laid out alike (the same header seen under two folders is).
      if (it->second.layout.empty()) continue;
      std::string other = decl_file(&f.die);
      if (other == it->second.file) continue;
      std::string layout, why;
      if (w.class_text(&f.die, &layout, &why, 0) && layout == it->second.layout) continue;
      it->second.layout.clear();
      it->second.why = "two classes of this name differ, in " + it->second.file + " and " + other;
      continue;
    }
    std::string file = decl_file(&f.die);
    if (f.local) key += " [" + file + "]";
    it = out->classes.find(key);
    ClassLayout c;
    c.file = file;
    if (!w.class_text(&f.die, &c.layout, &c.why, 0)) c.layout.clear();
    if (it == out->classes.end()) {
      out->classes.emplace(key, std::move(c));
    } else if (it->second.layout != c.layout || c.layout.empty()) {
      it->second.layout.clear();
      if (it->second.why.empty()) it->second.why = c.why.empty() ? "two classes of this name differ" : c.why;
    }
  }
}

template <class Each>
bool for_each_unit(const char* path, std::string* why, Each each) {
  DwarfFile file;
  if (!file.open(path, why)) return false;
  Dwarf_CU* cu = nullptr;
  Dwarf_Half version;
  uint8_t unit_type;
  Dwarf_Die cudie, subdie;
  int units = 0;
  while (dwarf_get_units(file.dw, cu, &cu, &version, &unit_type, &cudie, &subdie) == 0) {
    // Type units, split and partial units describe a unit's types elsewhere: read as they stand,
    // their classes would be missing, and a missing class is never compared. Not followed: the
    // file counts as unreadable.
    if (unit_type != DW_UT_compile || dwarf_tag(&cudie) != DW_TAG_compile_unit) {
      *why = std::string(path) + " has DWARF units of kind " + std::to_string(unit_type) +
             " (type, split or partial units), which are not read here: build it with plain -g";
      return false;
    }
    each(&cudie);
    units++;
  }
  if (units == 0) {
    *why = std::string(path) + " has no debug information (no compile unit)";
    return false;
  }
  return true;
}

// Whether the variable's storage is writable: not const itself (a const array's elements are).
bool const_type(Dwarf_Die* type) {
  for (int depth = 0; depth < 16; depth++) {
    int tag = dwarf_tag(type);
    if (tag == DW_TAG_const_type) return true;
    if (tag != DW_TAG_typedef && tag != DW_TAG_array_type && tag != DW_TAG_volatile_type) return false;
    Dwarf_Die inner;
    if (!attr_die(type, DW_AT_type, &inner)) return false;
    *type = inner;
  }
  return false;
}

// Whether a variable's location is an address of its own: a static or thread-local place.
bool has_static_place(Dwarf_Die* die, bool* thread) {
  Dwarf_Attribute a;
  if (!dwarf_attr(die, DW_AT_location, &a)) return false;
  Dwarf_Op* ops = nullptr;
  size_t n = 0;
  if (dwarf_getlocation(&a, &ops, &n) != 0) return false;
  // Only an address and nothing more: a local that the optimiser knows to hold a global's address
  // ("DW_OP_addr x, DW_OP_stack_value") has no place of its own.
  if (n == 1 && (ops[0].atom == DW_OP_addr || ops[0].atom == DW_OP_addrx)) return true;
  if (n == 2 && (ops[1].atom == DW_OP_form_tls_address || ops[1].atom == DW_OP_GNU_push_tls_address)) {
    *thread = true;
    return true;
  }
  return false;
}

struct VariableWalk {
  std::vector<LibraryVariable>* out;
  std::unordered_map<Dwarf_Off, std::string> members;  // static members' declarations

  void walk(Dwarf_Die* parent, const std::string& scope, bool in_function) {
    Dwarf_Die child;
    if (dwarf_child(parent, &child) != 0) return;
    do {
      int tag = dwarf_tag(&child);
      const char* name = dwarf_diename(&child);
      if (tag == DW_TAG_namespace) {
        walk(&child, scope + (name ? name : "(anonymous namespace)") + "::", false);
      } else if (is_class_tag(tag) && name && !in_function) {
        Dwarf_Die m;
        if (dwarf_child(&child, &m) == 0) {
          do {
            int t = dwarf_tag(&m);
            const char* n = dwarf_diename(&m);
            if ((t == DW_TAG_variable || t == DW_TAG_member) && n)
              members[dwarf_dieoffset(&m)] = scope + name + "::" + n;
          } while (dwarf_siblingof(&m, &m) == 0);
        }
      } else if (tag == DW_TAG_subprogram || tag == DW_TAG_lexical_block) {
        std::string inner = scope;
        if (tag == DW_TAG_subprogram) inner += std::string(name ? name : "(function)") + "::";
        walk(&child, inner, true);
      } else if (tag == DW_TAG_variable) {
        // A declaration in its namespace, defined further on by a DIE that names it.
        if (name && has_flag(&child, DW_AT_declaration)) members[dwarf_dieoffset(&child)] = scope + name;
        else add(&child, scope, name, in_function);
      }
    } while (dwarf_siblingof(&child, &child) == 0);
  }

  void add(Dwarf_Die* die, const std::string& scope, const char* name, bool local) {
    bool thread = false;
    if (!name || !has_static_place(die, &thread)) return;
    Dwarf_Die type;
    if (!attr_die(die, DW_AT_type, &type) || const_type(&type)) return;
    LibraryVariable v;
    Dwarf_Die spec;
    std::string qualified = scope + name;
    if (attr_die(die, AT_DECLARED_AS, &spec)) {
      auto it = members.find(dwarf_dieoffset(&spec));
      if (it != members.end()) qualified = it->second;
    }
    v.name = qualified;
    v.file = decl_file(die);
    dwarf_decl_line(die, &v.line);
    v.local = local;
    v.thread = thread;
    // The system's own (the C++ library's) are no concern of the library's author.
    if (v.file.compare(0, 5, "/usr/") == 0) return;
    out->push_back(v);
  }
};

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns;
  }
};
}  // namespace

bool read_class_layouts(const char* path, LayoutTable* out, std::string* why) {
  out->classes.clear();
  if (!for_each_unit(path, why, [&](Dwarf_Die* cu) { read_unit(cu, out); })) return false;
  // Debug information without types (-g1, line tables alone) describes nothing to compare.
  if (out->classes.empty()) {
    *why = std::string(path) + " describes no class (its debug information holds no types)";
    return false;
  }
  return true;
}

std::shared_ptr<const LayoutTable> class_layouts_of_file(const char* path, std::string* why) {
  static std::mutex lock;
  // The two last files read: the running library and the one checked to replace it.
  static std::pair<FileIdentity, std::shared_ptr<const LayoutTable>> cache[2];
  struct stat st;
  if (stat(path, &st) != 0) {
    *why = std::string("cannot read ") + path + ": " + strerror(errno);
    return nullptr;
  }
  FileIdentity id{st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  std::lock_guard<std::mutex> hold(lock);
  for (auto& c : cache)
    if (c.second && c.first == id) return c.second;
  auto table = std::make_shared<LayoutTable>();
  if (!read_class_layouts(path, table.get(), why)) return nullptr;
  cache[1] = cache[0];
  cache[0] = {id, table};
  return table;
}

bool is_library_source(const std::string& file) {
  return file.size() > 4 && file.compare(file.size() - 4, 4, ".kst") == 0;
}

// A file that other files include: what declares a type that more than one file may use.
static bool is_header(const std::string& file) {
  size_t dot = file.rfind('.');
  if (dot == std::string::npos || file.find('/', dot) != std::string::npos) return false;
  std::string ext = file.substr(dot);
  return ext == ".h" || ext == ".hpp" || ext == ".hh" || ext == ".hxx" || ext == ".inl";
}

std::vector<std::string> changed_classes(const LayoutTable& a, const LayoutTable& b, bool only_shared) {
  std::vector<std::string> changed;
  for (const auto& [name, ca] : a.classes) {
    if (only_shared && is_library_source(ca.file)) continue;
    auto it = b.classes.find(name);
    if (it == b.classes.end()) continue;
    const ClassLayout& cb = it->second;
    // A namesake that a source file of its own declares (a test's stand-in in its .cpp) is another
    // type. One that moved from header to header is the same type, compared as any other; the
    // folders may differ too (another build tree's view of them).
    if (only_shared && base_name(ca.file) != base_name(cb.file) && (!is_header(ca.file) || !is_header(cb.file)))
      continue;
    if (ca.layout.empty() || cb.layout.empty() || ca.layout != cb.layout) changed.push_back(name);
  }
  std::sort(changed.begin(), changed.end());
  return changed;
}

std::string first_changed_class(const LayoutTable& a, const LayoutTable& b, bool only_shared) {
  std::vector<std::string> changed = changed_classes(a, b, only_shared);
  return changed.empty() ? "" : changed[0];
}

bool read_library_variables(const char* path, std::vector<LibraryVariable>* out, std::string* why) {
  out->clear();
  return for_each_unit(path, why, [&](Dwarf_Die* cu) {
    VariableWalk w{out, {}};
    w.walk(cu, "", false);
  });
}
