// The layouts a swap compares, read from the debug information the compiler wrote: small modules
// compiled as the library's are, an edit of each class, and whether the comparison sees it; the
// real library's classes against its sources and against the program's own.
#include <dirent.h>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include "engine/sysUtils.h"
#include "game/entlingBind.h"
#include "game/entlingLayouts.h"
#include "testSupport.h"

namespace {
struct Folder {
  std::string path = make_temp_folder() + "/";
  ~Folder() {
    if (system(("rm -rf '" + path + "'").c_str()) != 0) fprintf(stderr, "could not remove %s\n", path.c_str());
  }
};

// Compiles the files (name, text) into one shared object as the library's units are compiled
// (optimised, with the debug information `debug` asks for) and reads its classes, which must be
// readable when `readable`; why not goes to *why.
LayoutTable compile_layouts(const Folder& f, const std::string& name,
                            const std::vector<std::pair<std::string, std::string>>& files, const char* debug = "-g",
                            bool readable = true, std::string* why_not = nullptr) {
  std::string sources;
  for (const auto& [file, text] : files) {
    write_file_text(f.path + file, text);
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".kst") == 0) sources += " -x c++ '" + f.path + file + "'";
  }
  std::string cmd = "c++ -std=c++20 -shared -fPIC -O2 " + std::string(debug) +
                    " -femit-class-debug-always -fvisibility=hidden -o '" + f.path + name + "'" + sources;
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  LayoutTable t;
  std::string why;
  bool read = read_class_layouts((f.path + name).c_str(), &t, &why);
  EXPECT_EQ(read, readable) << debug << ": " << why;
  if (why_not) *why_not = why;
  return t;
}

// The classes of a table whose names contain `part`.
LayoutTable only(const LayoutTable& t, const std::string& part) {
  LayoutTable out;
  for (const auto& [name, c] : t.classes)
    if (name.find(part) != std::string::npos) out.classes.emplace(name, c);
  return out;
}

#define KEEP(T) "__attribute__((visibility(\"default\"))) " #T "* keep_" #T ";\n"
}  // namespace

// Each case is a class before and after an edit, compiled together into two modules; the cases'
// names keep them apart. `changed`: the class the comparison must name (empty: none).
TEST(EntlingLayouts, AnEditThatMovesAMemberIsSeenWhereverTheMemberComesFrom) {
  struct Case {
    const char* what;
    const char* name;  // what the case's classes' names hold
    const char* before;
    const char* after;
    const char* changed;
  } cases[] = {
      {"a comment and a method", "Comment", "struct Comment { int a; float b; };\n" KEEP(Comment),
       "struct Comment { int a; /* b */ float b; int f() { return a; } };\n" KEEP(Comment), ""},
      {"members swapped", "Swap", "struct Swap { int a; float b; };\n" KEEP(Swap),
       "struct Swap { float b; int a; };\n" KEEP(Swap), "Swap"},
      {"a type changed, same size", "Type", "struct Type { int a; };\n" KEEP(Type),
       "struct Type { float a; };\n" KEEP(Type), "Type"},
      {"a class grew", "Grew", "struct Grew { int a; };\n" KEEP(Grew),
       "struct Grew { int a; double more; };\n" KEEP(Grew), "Grew"},
      // Members a reading of the text would not find: from a macro, from an included file.
      {"a macro's members reordered", "Macro",
       "#define MACRO_FIELDS float reviewMA = 1.5f; int reviewMB = 7;\nstruct Macro { MACRO_FIELDS };\n" KEEP(Macro),
       "#define MACRO_FIELDS int reviewMB = 7; float reviewMA = 1.5f;\nstruct Macro { MACRO_FIELDS };\n" KEEP(Macro),
       "Macro"},
      {"bit-fields' widths", "Bits", "struct Bits { unsigned a : 16; unsigned b : 16; int y; };\n" KEEP(Bits),
       "struct Bits { unsigned a : 16; unsigned b : 8; int y; };\n" KEEP(Bits), "Bits"},
      {"bit-fields swapped", "BitOrder", "struct BitOrder { unsigned a : 16; unsigned b : 16; };\n" KEEP(BitOrder),
       "struct BitOrder { unsigned b : 16; unsigned a : 16; };\n" KEEP(BitOrder), "BitOrder"},
      // A template's instances are classes of their own, private members and all.
      {"a template's private members", "Box",
       "template <class T> class Box { T t; int n; public: int get() { return n; } };\nstruct Holder { Box<short> box; "
       "};\n" KEEP(Holder),
       "template <class T> class Box { int n; T t; public: int get() { return n; } };\nstruct Holder { Box<short> box; "
       "};\n" KEEP(Holder),
       "Box<short int>"},
      {"a template instance by its own parameter", "Ring",
       "template <int N> struct Ring { float v[N]; };\n"
       "__attribute__((visibility(\"default\"))) Ring<2> keep_ring;\n",
       "template <int N> struct Ring { float v[N + 1]; };\n"
       "__attribute__((visibility(\"default\"))) Ring<2> keep_ring;\n",
       "Ring<2>"},
      // Members of an anonymous union or struct, and of a class without a name.
      {"an anonymous union's struct", "Anon",
       "struct Anon { int tag; union { int i; struct { short lo, hi; }; }; };\n" KEEP(Anon),
       "struct Anon { int tag; union { int i; struct { short hi, lo; }; }; };\n" KEEP(Anon), "Anon"},
      {"an unnamed class's member", "Unnamed", "struct Unnamed { struct { int a; float b; } v; };\n" KEEP(Unnamed),
       "struct Unnamed { struct { float b; int a; } v; };\n" KEEP(Unnamed), "Unnamed"},
      {"a virtual method added", "Virt", "struct Virt { int a; void f(); };\nvoid Virt::f() {}\n" KEEP(Virt),
       "struct Virt { int a; virtual void f(); };\nvoid Virt::f() {}\n" KEEP(Virt), "Virt"},
      {"a base changed, same size", "Derived",
       "struct BaseA { int a; };\nstruct Derived : BaseA { int d; };\n" KEEP(Derived),
       "struct BaseB { int b; };\nstruct Derived : BaseB { int d; };\n" KEEP(Derived), "Derived"},
      {"a class only the new one has", "Fresh", "", "struct Fresh { int a; };\n" KEEP(Fresh), ""},
      {"a class only the old one had", "Gone", "struct Gone { int a; };\n" KEEP(Gone), "", ""},
  };
  Folder f;
  std::string before, after;
  for (const Case& c : cases) {
    before += c.before;
    after += c.after;
  }
  // Members that a class body takes from an included file.
  before += "struct Included {\n#include \"members.inc\"\n};\n" KEEP(Included);
  after += "struct Included {\n#include \"members2.inc\"\n};\n" KEEP(Included);
  LayoutTable a = compile_layouts(f, "before.so", {{"members.inc", "int ia; float ib;\n"}, {"m.kst", before}});
  LayoutTable b = compile_layouts(f, "after.so", {{"members2.inc", "float ib; int ia;\n"}, {"m.kst", after}});
  for (const Case& c : cases)
    EXPECT_EQ(first_changed_class(only(a, c.name), only(b, c.name), false), c.changed) << c.what;
  EXPECT_EQ(first_changed_class(only(a, "Included"), only(b, "Included"), false), "Included");
  // The comparison goes both ways alike, and a table is alike to itself.
  EXPECT_EQ(first_changed_class(only(b, "Swap"), only(a, "Swap"), false), "Swap");
  EXPECT_EQ(first_changed_class(a, a, false), "");
}

// Classes of one name local to two files (an anonymous namespace) or to two functions are as many
// classes, each compared with itself.
TEST(EntlingLayouts, NamesakesLocalToAFileOrAFunctionAreKnownByTheirFile) {
  Folder f;
  const char* a_text =
      "namespace { struct ReviewAnon { int a; }; }\n"
      "__attribute__((used)) static ReviewAnon keep_a;\n"
      "__attribute__((visibility(\"default\"))) int local_a() { struct Local { int q; float r; } l{1, 2}; return l.q; "
      "}\n";
  const char* b_text =
      "namespace { struct ReviewAnon { float b; double c; }; }\n"
      "__attribute__((used)) static ReviewAnon keep_b;\n"
      "__attribute__((visibility(\"default\"))) int local_b() { struct Local { double x; } l{3}; return int(l.x); }\n";
  std::string b_changed = b_text;
  b_changed.replace(b_changed.find("float b; double c;"), 18, "double c; float b;");
  std::string a_local_changed = a_text;
  a_local_changed.replace(a_local_changed.find("int q; float r;"), 15, "float r; int q;");
  LayoutTable base = compile_layouts(f, "base.so", {{"a.kst", a_text}, {"b.kst", b_text}});
  std::set<std::string> anon, local;
  for (const auto& [name, c] : base.classes) {
    EXPECT_FALSE(c.layout.empty()) << name << ": " << c.why;
    if (name.find("ReviewAnon") != std::string::npos) anon.insert(name);
    if (name.find("Local") != std::string::npos) local.insert(name);
  }
  ASSERT_EQ(anon.size(), 2u);
  ASSERT_EQ(local.size(), 2u);
  EXPECT_NE(anon.begin()->find("a.kst]"), std::string::npos) << *anon.begin();
  EXPECT_NE(anon.rbegin()->find("b.kst]"), std::string::npos) << *anon.rbegin();
  struct Case {
    const char* what;
    std::string a, b;
    const char* changed_in;  // the file of the class named (empty: none)
    const char* name;
  } cases[] = {
      {"a comment edit", std::string(a_text) + "// x\n", b_text, "", ""},
      {"one namesake changed", a_text, b_changed, "b.kst", "ReviewAnon"},
      {"one local class changed", a_local_changed, b_text, "a.kst", "Local"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder g;
    LayoutTable next = compile_layouts(g, "next.so", {{"a.kst", c.a}, {"b.kst", c.b}});
    // The folder differs: the classes of two files are compared by their names alone, which hold
    // the files' names.
    LayoutTable renamed;
    for (auto& [name, cl] : next.classes) {
      std::string k = name;
      size_t at = k.find(g.path);
      if (at != std::string::npos) k.replace(at, g.path.size(), f.path);
      renamed.classes.emplace(k, cl);
    }
    std::string changed = first_changed_class(base, renamed, false);
    if (!c.changed_in[0]) {
      EXPECT_EQ(changed, "");
    } else {
      EXPECT_NE(changed.find(c.name), std::string::npos) << changed;
      EXPECT_NE(changed.find(c.changed_in), std::string::npos) << changed;
    }
    n++;
  }
  EXPECT_EQ(n, 3);
  // Two overloads of one function, each with a local class of one name: two classes, known by the
  // overloads' signatures, each alike to itself.
  LayoutTable overloads = compile_layouts(
      f, "overloads.so",
      {{"o.kst",
        "__attribute__((visibility(\"default\"))) int over(int a) { struct OverLocal { int q; } l{a}; return l.q; }\n"
        "__attribute__((visibility(\"default\"))) int over(float a) { struct OverLocal { double x; float y; } "
        "l{a, a}; return int(l.x + l.y); }\n"}});
  LayoutTable over = only(overloads, "OverLocal");
  EXPECT_EQ(first_changed_class(over, over, false), "");
  std::set<std::string> over_names;
  for (const auto& [name, c] : over.classes) over_names.insert(name.substr(0, name.find(" [")));
  EXPECT_EQ(over_names, (std::set<std::string>{"over(float)::OverLocal", "over(int)::OverLocal"}));
}

// What cannot be read is never taken for unchanged: a module without debug information cannot be
// compared at all, and a class whose description holds something not known counts as changed
// however alike the two sides look. The program's types are the library's in the same header only.
TEST(EntlingLayouts, WhatCannotBeReadCountsAsChanged) {
  Folder f;
  // Debug information that describes no class, or describes them in units of other kinds (type
  // units, whose classes the compile units only name): the module cannot be read at all.
  struct Unreadable {
    const char* flags;
    const char* why;
  } unreadable[] = {
      {"", "has no debug information"},
      {"-g1", "describes no class"},
      {"-gdwarf-4 -fdebug-types-section", "units of kind"},
      {"-gdwarf-5 -fdebug-types-section", "units of kind"},
  };
  for (const Unreadable& u : unreadable) {
    std::string why;
    compile_layouts(f, "unreadable.so", {{"m.kst", "struct S { int a; double b; };\n" KEEP(S)}}, u.flags, false, &why);
    EXPECT_NE(why.find(u.why), std::string::npos) << u.flags << ": " << why;
  }
  // A place given by an expression (a virtual base's), and two classes of one name in two files,
  // of which one grows: counted as changed, never as alike.
  LayoutTable real = compile_layouts(
      f, "odd.so",
      {{"a.kst", "struct VB { int v; };\nstruct VD : virtual VB { int d; };\n" KEEP(
                     VD) "struct Twice { int a; };\n"
                         "__attribute__((visibility(\"default\"))) int twice_a(Twice* t) { return t->a; }\n"},
       {"b.kst",
        "struct Twice { float b; };\n"
        "__attribute__((visibility(\"default\"))) float twice_b(Twice* t) { return t->b; }\n"}});
  EXPECT_EQ(first_changed_class(only(real, "VD"), only(real, "VD"), false), "VD");
  EXPECT_EQ(first_changed_class(only(real, "Twice"), only(real, "Twice"), false), "Twice") << real.classes["Twice"].why;
  LayoutTable t;
  t.classes["Hero"] = {"/src/objects/hero.kst", "", "a part of DWARF kind 0x99"};
  t.classes["Part"] = {"/src/objects/hero.kst", "size 4; a:int/4 size 4 @0", ""};
  EXPECT_EQ(first_changed_class(t, t, false), "Hero");
  LayoutTable library, program;
  library.classes["Hero"] = {"/src/objects/hero.kst", "size 8", ""};
  library.classes["DynArray<int>"] = {"/tree/engine/cont/dynArray.h", "size 16; data:int* @0; num:int @8", ""};
  library.classes["Stand"] = {"/tree/tests/standIn.cpp", "size 4", ""};
  program.classes["Hero"] = {"/other/hero.h", "size 16", ""};  // another type of that name
  program.classes["DynArray<int>"] = {"/src2/engine/cont/dynArray.h", "size 16; data:int* @0; num:int @8", ""};
  program.classes["Stand"] = {"/tree/tests/other.cpp", "size 8", ""};
  EXPECT_EQ(first_changed_class(library, program, true), "");
  program.classes["DynArray<int>"].layout = "size 16; num:int @0; data:int* @8";
  EXPECT_EQ(first_changed_class(library, program, true), "DynArray<int>");
  program.classes["DynArray<int>"].layout = "";
  EXPECT_EQ(first_changed_class(library, program, true), "DynArray<int>");
  // A type the program's sources moved to another header, and changed: still the same type.
  program.classes["DynArray<int>"].layout = "size 16; data:int* @0; num:int @8";
  library.classes["Moved"] = {"/tree/engine/a.h", "size 8; a:int @0; b:int @4", ""};
  program.classes["Moved"] = {"/src2/engine/b.h", "size 8; b:int @0; a:int @4", ""};
  EXPECT_EQ(first_changed_class(library, program, true), "Moved");
}

namespace {
void list_sources(const std::string& dir, std::vector<std::string>* out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + name;
    if (e->d_type == DT_DIR) list_sources(path + "/", out);
    else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".kst") == 0) out->push_back(path);
  }
  closedir(d);
}
}  // namespace

// The real library: every class its sources define is described, none of its types shared with
// the program differs from the program's, and the whole table is read in one go.
TEST(EntlingLayouts, TheLibraryDescribesEveryClassOfItsSourcesAsTheProgramDoes) {
  LayoutTable lib;
  std::string why;
  ASSERT_TRUE(read_class_layouts(ENTLING_TEST_LIBRARY, &lib, &why)) << why;
  std::set<std::string> members;
  for (const auto& [name, c] : lib.classes) {
    EXPECT_FALSE(c.layout.empty()) << name << ": " << c.why;
    if (c.layout.find("; pos:") != std::string::npos) members.insert(name + "::pos");
  }
  // Found here another way: every definition at the start of a line, except templates. A class the
  // library's code never uses has no instance and no description (the only one: an error thrown by
  // stubs that no module calls).
  std::set<std::string> unused = {"EntlingError"};
  std::vector<std::string> files;
  list_sources(ENTLING_SOURCE_FOLDER, &files);
  ASSERT_GT(files.size(), 20u);
  std::regex definition("^(struct|class) ([A-Za-z_][A-Za-z0-9_]*)( final)? *(:[^;{]*)?\\{");
  int checked = 0;
  for (const std::string& file : files) {
    std::string text = read_file_text(file), previous;
    size_t at = 0;
    while (at < text.size()) {
      size_t e = text.find('\n', at);
      std::string line = text.substr(at, e == std::string::npos ? std::string::npos : e - at);
      std::smatch mt;
      if (std::regex_search(line, mt, definition) && previous.compare(0, 8, "template") != 0) {
        bool found = lib.classes.count(mt[2].str()) > 0;
        for (const auto& [name, c] : lib.classes)
          found = found || name.compare(0, mt[2].length() + 1, mt[2].str() + " ") == 0;  // local to its file
        EXPECT_TRUE(found || unused.count(mt[2].str())) << mt[2].str() << " of " << file;
        checked++;
      }
      previous = line;
      at = e == std::string::npos ? text.size() : e + 1;
    }
  }
  EXPECT_GT(checked, 30);
  for (const char* c : {"Hero", "Boss1", "BossSubpart", "HBoxLayout"}) EXPECT_TRUE(lib.classes.count(c)) << c;
  EXPECT_TRUE(members.count("Hero::pos"));
  // The program's own types, as the library's build sees them, are the program's.
  auto program = program_class_layouts(&why);
  ASSERT_TRUE(program) << why;
  for (const char* shared : {"BaseObject", "GuiElement", "DynArray<BaseObject*, DefaultAllocator>"}) {
    ASSERT_TRUE(lib.classes.count(shared)) << shared;
    EXPECT_TRUE(program->classes.count(shared)) << shared;
  }
  EXPECT_EQ(first_changed_class(lib, *program, true), "");
}
