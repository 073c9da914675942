// The layout table of the actor library's classes: the scanner that finds every class and struct in
// the sources with its data members, the comparison of two tables before a swap, and the real
// library's table covering every class its sources define.
#include <dirent.h>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include "engine/sysUtils.h"
#include "game/entlingBind.h"
#include "game/entlingLayout.h"
#include "testSupport.h"
#include "tools/entling_layout_gen/layoutScan.h"

namespace {
std::string describe(const std::vector<ScannedClass>& classes) {
  std::string s;
  for (const ScannedClass& c : classes) {
    s += c.name + ":";
    for (const ScannedMember& m : c.members) s += " " + m.name;
    s += ";";
  }
  return s;
}
}  // namespace

TEST(LayoutScan, FindsClassesAndTheirDataMembers) {
  struct Case {
    const char* source;
    const char* found;
  } cases[] = {
      {"struct A { int x, y; float z[4]; };", "A: x y z;"},
      // Initializers of every kind, pointers and templates in member types.
      {"struct A : Base { vec4float p = vec4float(0, 1, 2, 3); int n{2}; DynArray<Foo*, Alloc> list; char* s = "
       "nullptr; };",
       "A: p n list s;"},
      // Methods, constructors with init lists, statics, aliases and enums are no members.
      {"struct A final : B {\n A() : x(1), y{2} { if (x) { y = 3; } }\n ~A() override;\n virtual int f(int) const = "
       "0;\n"
       " void g() { struct Local { int q; }; }\n static int s;\n using T = int;\n enum { K = 1 };\n"
       " int x; int y;\n bool operator==(const A&) const;\n};",
       "A: x y;Local: q;"},
      // Nested classes are qualified; members and classes of every access are in, in order.
      {"struct Outer { struct Inner { int i; }; Inner in; protected: int hidden; };",
       "Outer: in hidden;Outer::Inner: i;"},
      {"class Bonus : Entling {\n public:\n  int a;\n protected:\n  float reviewP = 0.5f;\n private:\n  struct Own { "
       "int "
       "o; };\n  Own own;\n  int z;\n};",
       "Bonus: a reviewP own z;Bonus::Own: o;"},
      // A function template does not hide the class after it.
      {"template <class T> T f(T v) { return v; }\nstruct After { int a; };", "After: a;"},
      // Comments, strings and preprocessor lines with braces and keywords in them change nothing.
      {"// struct Fake { int no; };\n/* struct Fake2 {} */\n#define X { struct M {\nstruct S { const char* t = \"}\"; "
       "char c = '{'; "
       "int k; };",
       "S: t c k;"},
      // Declarations and pointers to classes are not definitions.
      {"struct Fwd;\nstruct Fwd* make();\nnamespace { struct Anon { int a; }; }", "Anon: a;"},
      {"namespace ui { struct Panel { int w; }; }", "ui::Panel: w;"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(scan_class_layouts(c.source)), c.found) << c.source;
}

namespace {
// What a unit's generated part describes, read back from its text: "Owner: member member" per class
// row, ";" between classes. A bit-field shows its width (a:16), a reference its & (&r), a member
// the generated code cannot describe a ? (?s); the members of a template's instances are listed
// under "Name<>", the template's own signature row as "template Name".
std::string described(const std::string& part) {
  static const std::regex call(
      "EntlingLayoutInstance< ::([A-Za-z_:]+)<|\\b(add[A-Za-z]+)\\((\"[^\"]*\"|self)(, \"([^\"]*)\")?([^;]*)\\);");
  std::string s, owner, instance;
  for (std::sregex_iterator m(part.begin(), part.end(), call), end; m != end; ++m) {
    if ((*m)[1].matched) {
      instance = (*m)[1];
      continue;
    }
    std::string kind = (*m)[2], who = (*m)[3], field = (*m)[5], rest = (*m)[6];
    who = who == "self" ? instance + "<>" : who.substr(1, who.size() - 2);
    if (who != owner || kind == "addClass") s += (s.empty() ? "" : ";") + who + ":";
    owner = who;
    if (kind == "addMember") s += " " + field;
    if (kind == "addBitField") s += " " + field + ":" + rest.substr(rest.rfind(' ') + 1);
    if (kind == "addReference") s += " &" + field;
    if (kind == "addUndescribed") s += " ?" + field;
  }
  return s;
}
std::string part_of(const std::string& source) { return layout_part_source("part", scan_class_layouts(source)); }
}  // namespace

// What the compiler cannot give an address for is described all the same, in declaration order, or
// counts as changed: a swap never takes a class whose layout it could not compare.
TEST(LayoutScan, MembersWithoutAnAddressAreDescribedOrRefused) {
  struct Case {
    const char* source;
    const char* found;
  } cases[] = {
      // Bit-fields, named and not, by width and place.
      {"struct Hero { int x; uint32_t reviewBitsA : 16; uint32_t reviewBitsB : 16; unsigned : 0; int y; };",
       "Hero: x reviewBitsA:16 reviewBitsB:16 :0 y"},
      {"struct B { unsigned a : WIDTH; int b; unsigned : WIDTH; inline static int s = 0; };", "B: ?a b ?"},
      {"struct R { int& r; const char*&& rr; int after; };", "R: &r &rr after"},
      // The members of an anonymous union or struct are the class's own.
      {"struct U { int tag; union { int i; float f; struct { short lo, hi; }; }; };", "U: tag i f lo hi"},
      // A class type without a name but with a declarator has no name to describe it by.
      {"struct U { union { int i; float f; } v; int after; };", "U: ?v after"},
      {"struct O { struct In { int a; } in, more[2]; };", "O: in more;O::In: a"},
      {"struct N { enum Dir { L, R } dir; enum { K = 1 }; int after; };", "N: dir after"},
      // Members whose declarations open with a keyword, an attribute or a bracket.
      {"struct E { struct GuiElement* parent; void (*cb)(int); alignas(16) float q[4]; [[no_unique_address]] Empty "
       "e; decltype(0) d; int f(int); };",
       "E: parent cb q e d"},
      // A template's instances are described member by member where a class holds them.
      {"template <int N> struct ReviewRing { float v[N]; int head; };\nstruct Hero { ReviewRing<2> ring; };",
       "ReviewRing<>: v head;Hero: ring;template ReviewRing:"},
      // Private members of a template cannot be reached outside an explicit instantiation.
      {"template <class T = int, int... Ns> class Box { T t; public: int n; };", "Box<>: ?t n;template Box:"},
      {"template <class T> struct P { T a; };\ntemplate <> struct P<bool> { int b; };",
       "P<>: a;P<>: b;template P:;template P<bool>:"},
      // A class inside a template is covered by the template's signature.
      {"template <class T> struct Outer { struct Node { T v; }; Node n; };", "Outer<>: n;template Outer:"},
      // A class local to a function, or to a method, has no name outside it: it is known by a
      // signature too.
      {"void h() { struct InFunction { int z; } v; (void)v; }", "function-local InFunction:"},
      {"struct A { int a; void f() { struct L { int q; }; } enum class K : int { X } k; };",
       "A: a k;function-local L:"},
      {"typedef struct { int a : 3; } Packed;", "Packed: a:3"},
  };
  for (const Case& c : cases) EXPECT_EQ(described(part_of(c.source)), c.found) << c.source;
  // An instance is named by the template's parameters, a pack expanded.
  EXPECT_NE(
      part_of("template <class T, int... Ns> struct Box { T t; };").find("EntlingLayoutInstance< ::Box<T, Ns...>>"),
      std::string::npos);
}

// A template's signature covers its instances wherever they are (held by pointer, on the heap):
// it follows its declarations, not its comments or the bodies of its methods.
TEST(LayoutScan, ATemplateSignatureFollowsItsDeclarations) {
  const char* base = "template <int N> struct ReviewRing { float v[N]; int head; int at(int i) { return i; } };";
  struct Case {
    const char* what;
    const char* source;
    bool same;
  } cases[] = {
      {"a comment and a method's body",
       "template <int N> struct ReviewRing { // ring\n float v[N]; int head; int at(int i) { return i + 1; } };", true},
      {"members swapped", "template <int N> struct ReviewRing { int head; float v[N]; int at(int i) { return i; } };",
       false},
      {"a bit-field's width",
       "template <int N> struct ReviewRing { float v[N]; int head : 4; int at(int i) { return i; } };", false},
  };
  auto signature = [](const std::string& source) {
    std::smatch m;
    std::string part = part_of(source);
    return std::regex_search(part, m, std::regex("addSignature\\(\"[^\"]*\", \"([^\"]*)\"")) ? m[1].str() : "";
  };
  ASSERT_NE(signature(base), "");
  for (const Case& c : cases) EXPECT_EQ(signature(c.source) == signature(base), c.same) << c.what;
}

TEST(LayoutScan, TheTableComparesClassesBothLibrariesHave) {
  const EntlingLayoutRow base[] = {
      {"Part", nullptr, nullptr, 8, 4},
      {"Part", "a", "int", 0, 4},
      {"Part", "b", "int", 4, 4},
      {"Screen", nullptr, nullptr, 16, 8},
      {"Screen", "root", "GuiElement*", 8, 8},
  };
  const int n = int(sizeof(base) / sizeof(base[0]));
  auto with = [&](int row, EntlingLayoutRow r) {
    std::vector<EntlingLayoutRow> v(base, base + n);
    v[size_t(row)] = r;
    return v;
  };
  struct Case {
    const char* what;
    std::vector<EntlingLayoutRow> next;
    const char* changed;  // null: they match
  } cases[] = {
      {"the same", std::vector<EntlingLayoutRow>(base, base + n), nullptr},
      {"a class grew", with(3, {"Screen", nullptr, nullptr, 272, 8}), "Screen"},
      {"a member's type changed, same size", with(1, {"Part", "a", "float", 0, 4}), "Part"},
      {"members swapped", with(1, {"Part", "b", "int", 0, 4}), "Part"},
      {"a member moved", with(4, {"Screen", "root", "GuiElement*", 0, 8}), "Screen"},
      {"a class only the new one has",
       {base[0], base[1], base[2], {"New", nullptr, nullptr, 4, 4}, base[3], base[4]},
       nullptr},
      {"a class only the old one had", {base[3], base[4]}, nullptr},
      {"a member added", {base[0], base[1], base[2], {"Part", "c", "int", 8, 4}, base[3], base[4]}, "Part"},
  };
  for (const Case& c : cases) {
    TempString<256> changed;
    bool match = entling_layouts_match(base, n, c.next.data(), int(c.next.size()), &changed);
    EXPECT_EQ(match, c.changed == nullptr) << c.what;
    if (c.changed) {
      EXPECT_STREQ(changed, c.changed) << c.what;
    }
  }
}

// A member the generated code could not describe (a row without a type) leaves nothing to compare:
// its class counts as changed, however alike the two tables are. A class only one table has is
// still no concern.
TEST(LayoutScan, AClassWithAMemberItCannotDescribeIsChanged) {
  const EntlingLayoutRow rows[] = {
      {"Part", nullptr, nullptr, 8, 4},         {"Part", "a", "int", 0, 4},    {"Hero", nullptr, nullptr, 16, 8},
      {"Hero", "bits", "unsigned int", -1, 16}, {"Hero", "v", nullptr, -1, 0},
  };
  const int n = int(sizeof(rows) / sizeof(rows[0]));
  TempString<256> changed, undescribed;
  EXPECT_FALSE(entling_layouts_match(rows, n, rows, n, &changed, &undescribed));
  EXPECT_STREQ(changed, "Hero");
  EXPECT_STREQ(undescribed, "v");
  EXPECT_TRUE(entling_layouts_match(rows, n, rows, 2, nullptr));
  EXPECT_TRUE(entling_layouts_match(rows, 2, rows, n, nullptr));
}

namespace {
// Runs the layout generator on a folder of sources; returns false when it fails.
bool run_layout_gen(const std::string& folder) {
  std::string cmd =
      std::string(ENTLING_LAYOUT_GEN) + " " + folder + " main.kst " + folder + "gen " + folder + "gen/stamp.d";
  return system(cmd.c_str()) == 0;
}
std::vector<std::string> class_rows_of(const std::string& part) {
  std::vector<std::string> owners;
  static const std::regex row("addClass\\(\"([^\"]*)\"");
  for (std::sregex_iterator m(part.begin(), part.end(), row), end; m != end; ++m) owners.push_back((*m)[1]);
  return owners;
}
}  // namespace

// Two units may each have a class of one name in an anonymous namespace: two classes, each known by
// its unit, so that a swap compares each with itself.
TEST(LayoutScan, AClassLocalToAUnitIsKnownByItsUnit) {
  std::string dir = make_temp_folder() + "/";
  write_file_text(dir + "main.kst", "import a\nimport b\n");
  write_file_text(dir + "a.kst", "namespace {\nstruct ReviewAnon { int a; };\n}\n");
  write_file_text(dir + "b.kst", "namespace {\nstruct ReviewAnon { float b; double c; };\n}\n");
  ASSERT_TRUE(run_layout_gen(dir));
  std::vector<std::string> a = class_rows_of(read_file_text(dir + "gen/rows/a.kst.inc"));
  std::vector<std::string> b = class_rows_of(read_file_text(dir + "gen/rows/b.kst.inc"));
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(a[0], b[0]);
  EXPECT_NE(a[0].find("a.kst"), std::string::npos) << a[0];
  EXPECT_NE(b[0].find("b.kst"), std::string::npos) << b[0];
  // The tables the compiler makes of them, before and after an edit.
  const char *A = a[0].c_str(), *B = b[0].c_str();
  const EntlingLayoutRow current[] = {
      {A, nullptr, nullptr, 4, 4}, {A, "a", "int", 0, 4},    {B, nullptr, nullptr, 16, 8},
      {B, "b", "float", 0, 4},     {B, "c", "double", 8, 8},
  };
  const int n = int(sizeof(current) / sizeof(current[0]));
  std::vector<EntlingLayoutRow> b_changed(current, current + n), a_as_b(current, current + n);
  b_changed[3].type = "int";
  a_as_b[0] = {A, nullptr, nullptr, 16, 8};
  a_as_b[1] = {A, "b", "float", 0, 4};
  a_as_b.insert(a_as_b.begin() + 2, EntlingLayoutRow{A, "c", "double", 8, 8});
  struct Case {
    const char* what;
    std::vector<EntlingLayoutRow> next;
    const char* changed;  // null: they match
  } cases[] = {
      {"a comment edit", std::vector<EntlingLayoutRow>(current, current + n), nullptr},
      {"one namesake changed", b_changed, B},
      {"one namesake laid out as the other", a_as_b, A},
  };
  for (const Case& c : cases) {
    TempString<256> changed;
    EXPECT_EQ(entling_layouts_match(current, n, c.next.data(), int(c.next.size()), &changed), c.changed == nullptr)
        << c.what;
    if (c.changed) {
      EXPECT_STREQ(changed, c.changed) << c.what;
    }
  }
  if (system(("rm -rf '" + dir + "'").c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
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

TEST(LayoutScan, TheLibraryTableHoldsEveryClassOfItsSources) {
  void* m = load_library(ENTLING_TEST_LIBRARY);
  ASSERT_TRUE(m) << get_library_error();
  auto layouts = (GetEntlingLayoutsFn)get_library_proc(m, "get_entling_layouts");
  ASSERT_TRUE(layouts);
  std::vector<EntlingLayoutRow> rows(size_t(layouts(nullptr, 0)));
  int n = layouts(rows.data(), int(rows.size()));
  ASSERT_EQ(n, int(rows.size()));
  std::set<std::string> classes, members;
  for (int i = 0; i < n; i++) {
    if (!rows[i].field) {
      classes.insert(rows[i].owner);
      bool signature = i + 1 < n && rows[i + 1].field && strcmp(rows[i + 1].field, "(declarations)") == 0;
      if (!signature) {
        EXPECT_GT(rows[i].offset, 0) << rows[i].owner;  // its size
      }
    } else {
      members.insert(std::string(rows[i].owner) + "::" + rows[i].field);
    }
  }
  // Found here another way: every definition at the start of a line, except templates.
  std::vector<std::string> files;
  list_sources(ENTLING_SOURCE_FOLDER, &files);
  ASSERT_GT(files.size(), 20u);
  std::regex definition("^(struct|class) ([A-Za-z_][A-Za-z0-9_]*)( final)? *(:[^;{]*)?\\{");
  int checked = 0;
  for (const std::string& f : files) {
    std::string text = read_file_text(f), previous;
    size_t at = 0;
    while (at < text.size()) {
      size_t e = text.find('\n', at);
      std::string line = text.substr(at, e == std::string::npos ? std::string::npos : e - at);
      std::smatch mt;
      if (std::regex_search(line, mt, definition) && previous.compare(0, 8, "template") != 0) {
        EXPECT_TRUE(classes.count(mt[2].str())) << mt[2].str() << " of " << f;
        checked++;
      }
      previous = line;
      at = e == std::string::npos ? text.size() : e + 1;
    }
  }
  EXPECT_GT(checked, 30);
  for (const char* c : {"main_menu_screen_Class", "hud_screen_Class", "HBoxLayout", "Hero", "Boss1", "BossSubpart"})
    EXPECT_TRUE(classes.count(c)) << c;
  for (const char* f : {"BossSubpart::x0", "BossSubpart::part", "Hero::pos", "Boss1::walkLeft"})
    EXPECT_TRUE(members.count(f)) << f;
  free_library(m);
}
