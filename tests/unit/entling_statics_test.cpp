// The build's warning at the actor library's variables that a live swap starts again: a small
// module compiled as the library's are (position independent, optimised), its object's symbols
// read, and each variable's declaration found in its text.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include "engine/sysUtils.h"
#include "testSupport.h"
#include "tools/entling_layout_gen/staticScan.h"

namespace {
// Each variable is used, so that the optimiser keeps it; a comment marks what must be reported.
const char* const module_text =
    "namespace { int anon_count; }                          // warn (anonymous namespace)::anon_count\n"
    "static int counter;                                    // warn counter\n"
    "int exported_total = 5;                                // warn exported_total\n"
    "const char* mutable_name = \"hero\";                     // warn mutable_name\n"
    "static const int limit = 3;\n"
    "constexpr int table[] = {1, 2, 3, 5, 8};\n"
    "static const char* const names[] = {\"a\", \"b\"};\n"
    "struct Hero { static int made; int hp; };\n"
    "int Hero::made;                                        // warn Hero::made\n"
    "int tick(int i) {\n"
    "  static int n;                                        // warn tick(int)::n\n"
    "  static const int k = 4;\n"
    "  static constexpr float f[] = {1.f, 2.f};\n"
    "  static const char* const words[] = {\"x\", \"y\"};\n"
    "  anon_count++;\n"
    "  counter += i;\n"
    "  Hero::made++;\n"
    "  return ++n + k + int(f[i & 1]) + table[i % 5] + limit + names[i & 1][0] + words[i & 1][0] + mutable_name[0] + "
    "exported_total;\n"
    "}\n"
    "const char** name_slot() { return &mutable_name; }\n"
    "struct Name { const char* s; Name(const char* t) : s(t) {} };\n"
    "const char* title(int i) {\n"
    "  static const Name made_at_first_call(i ? \"hero\" : \"foe\");  // const: loses nothing\n"
    "  return made_at_first_call.s;\n"
    "}\n";

struct Compiled {
  std::string folder = make_temp_folder() + "/";
  ~Compiled() {
    if (system(("rm -rf '" + folder + "'").c_str()) != 0) fprintf(stderr, "could not remove %s\n", folder.c_str());
  }
};
}  // namespace

TEST(StaticScan, NamesTheVariablesASwapStartsAgainAndTheirLines) {
  Compiled c;
  write_file_text(c.folder + "module.kst", module_text);
  ASSERT_EQ(system(("c++ -x c++ -std=c++20 -fPIC -O2 -g -fvisibility=hidden -c '" + c.folder + "module.kst' -o '" +
                    c.folder + "module.o'")
                       .c_str()),
            0);
  std::vector<StaticVariable> found;
  std::string why;
  ASSERT_TRUE(scan_object_statics(c.folder + "module.o", &found, &why)) << why;
  // What the build warns at: each variable the scan finds, unless its declaration makes it const.
  std::vector<std::string> warned;
  for (const StaticVariable& v : found) {
    int line = static_declaration_line(module_text, v);
    if (line && static_declaration_is_const(module_text, line, v)) continue;
    warned.push_back(v.name + (v.local ? " (local)" : "") + " at " + std::to_string(line));
  }
  std::sort(warned.begin(), warned.end());
  std::vector<std::string> expect = {"(anonymous namespace)::anon_count at 1",
                                     "Hero::made at 8",  // its declaration in the class comes first
                                     "counter at 2",
                                     "exported_total at 3",
                                     "mutable_name at 4",
                                     "tick(int)::n (local) at 11"};
  EXPECT_EQ(warned, expect);
}

TEST(StaticScan, WhatIsNoObjectFileIsSaidSo) {
  Compiled c;
  write_file_text(c.folder + "text.o", "not an object");
  struct Case {
    std::string path;
    const char* why;
  } cases[] = {{c.folder + "missing.o", "cannot open it"}, {c.folder + "text.o", "not a 64-bit ELF file"}};
  for (const Case& k : cases) {
    std::vector<StaticVariable> found;
    std::string why;
    EXPECT_FALSE(scan_object_statics(k.path, &found, &why)) << k.path;
    EXPECT_NE(why.find(k.why), std::string::npos) << why;
  }
}

TEST(StaticScan, DeclarationLines) {
  // A use before or after the declaration is no declaration; comments are not either.
  const char* text =
      "// static int count; in a comment\n"
      "int f() { return count; }\n"
      "extern int count;\n"
      "int count = 0;\n"
      "void g() { x = count; h(count); }\n";
  EXPECT_EQ(static_declaration_line(text, {"count", false}), 4);
  EXPECT_EQ(static_declaration_line(text, {"g()::count", true}), 0);  // not declared static
  EXPECT_EQ(static_declaration_line("int a, b;\n", {"b", false}), 1);
}
