// The build's warning at the actor library's variables that a live swap starts again: a small
// module compiled as the library's are (position independent, optimised, with debug information),
// and the variables its debug information gives storage of its own that may change.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include "engine/sysUtils.h"
#include "game/entlingLayouts.h"
#include "testSupport.h"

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
    "  static int n;                                        // warn tick::n\n"
    "  static const int k = 4;\n"
    "  static constexpr float f[] = {1.f, 2.f};\n"
    "  static const char* const words[] = {\"x\", \"y\"};\n"
    "  const int* local_pointer = table;                    // a local: no place of its own\n"
    "  anon_count++;\n"
    "  counter += i;\n"
    "  Hero::made++;\n"
    "  return ++n + k + int(f[i & 1]) + table[i % 5] + limit + names[i & 1][0] + words[i & 1][0] + mutable_name[0] + "
    "exported_total + local_pointer[i & 3];\n"
    "}\n"
    "const char** name_slot() { return &mutable_name; }\n"
    "struct Name { const char* s; Name(const char* t) : s(t) {} };\n"
    "const char* title(int i) {\n"
    "  static const Name made_at_first_call(i ? \"hero\" : \"foe\");  // const: loses nothing\n"
    "  return made_at_first_call.s;\n"
    "}\n"
    "thread_local int per_thread;                           // warn per_thread (thread)\n"
    "int count_calls() {\n"
    "  thread_local int calls;                              // warn count_calls::calls (thread)\n"
    "  return ++calls + ++per_thread;\n"
    "}\n";

// Owns a fresh temporary folder and removes it on destruction, so the compiled files are removed
// even when an ASSERT ends the test early; a failed removal is only reported on stderr.
struct Compiled {
  std::string folder = make_temp_folder() + "/";
  ~Compiled() {
    if (system(("rm -rf '" + folder + "'").c_str()) != 0) fprintf(stderr, "could not remove %s\n", folder.c_str());
  }
};
}  // namespace

TEST(LibraryVariables, NamesTheVariablesASwapStartsAgainAndTheirLines) {
  Compiled c;
  write_file_text(c.folder + "module.kst", module_text);
  // Compiled as the library's modules are, position independent with optimisation and debug
  // information; with hidden visibility, exported_total and mutable_name leave the dynamic symbol
  // table, yet the expected list still names them.
  ASSERT_EQ(system(("c++ -x c++ -std=c++20 -fPIC -shared -O2 -g -fvisibility=hidden '" + c.folder + "module.kst' -o '" +
                    c.folder + "module.so'")
                       .c_str()),
            0);
  std::vector<LibraryVariable> found;
  std::string why;
  // On failure why carries the reason, which is printed with the assertion.
  ASSERT_TRUE(read_library_variables((c.folder + "module.so").c_str(), &found, &why)) << why;
  std::vector<std::string> warned;
  for (const LibraryVariable& v : found) {
    // Every reported variable must point back at the module's source path as recorded in its debug
    // information.
    EXPECT_EQ(v.file, c.folder + "module.kst") << v.name;
    // One string per variable, marking function-local statics and thread-local ones; for example
    // count_calls::calls becomes "count_calls::calls (local) (thread) at 29".
    warned.push_back(v.name + (v.local ? " (local)" : "") + (v.thread ? " (thread)" : "") + " at " +
                     std::to_string(v.line));
  }
  // Sorted so that the comparison does not depend on the order in which the reader finds the
  // variables; the expected list is already in sorted order.
  std::sort(warned.begin(), warned.end());
  std::vector<std::string> expect = {"(anonymous namespace)::anon_count at 1",
                                     "Hero::made at 9",
                                     "count_calls::calls (local) (thread) at 29",
                                     "counter at 2",
                                     "exported_total at 3",
                                     "mutable_name at 4",
                                     "per_thread (thread) at 27",
                                     "tick::n (local) at 11"};
  EXPECT_EQ(warned, expect);
}

TEST(LibraryVariables, WhatHasNoDebugInformationIsSaidSo) {
  Compiled c;
  write_file_text(c.folder + "text.so", "not an object");
  write_file_text(c.folder + "plain.kst", "int plain_counter;\nint bump() { return ++plain_counter; }\n");
  // Built without -g, so this library has code but no debug information to read.
  ASSERT_EQ(system(("c++ -x c++ -fPIC -shared -O2 '" + c.folder + "plain.kst' -o '" + c.folder + "plain.so'").c_str()),
            0);
  struct Case {
    std::string path;
    const char* why;
  } cases[] = {{c.folder + "missing.so", "cannot open"},
               {c.folder + "text.so", "no debug information"},
               {c.folder + "plain.so", "no debug information"}};
  // A missing file, a file that is not an object, and an object built without -g must each make
  // the reader fail, with why containing the expected phrase.
  for (const Case& k : cases) {
    std::vector<LibraryVariable> found;
    std::string why;
    EXPECT_FALSE(read_library_variables(k.path.c_str(), &found, &why)) << k.path;
    EXPECT_NE(why.find(k.why), std::string::npos) << why;
  }
}
