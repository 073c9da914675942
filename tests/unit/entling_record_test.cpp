// The actor library's record of its sources, made from the compiler's dependency output: every
// file the compiler read is named (a header reached by an indented #include, one included into a
// class body), the system's are not; before a build, a file whose bytes changed under an old time
// has the files that read it compiled again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>
#include <string>
#include "testSupport.h"

namespace {
struct Tree {
  std::string root = make_temp_folder() + "/";
  ~Tree() {
    if (system(("rm -rf '" + root + "'").c_str()) != 0) fprintf(stderr, "could not remove %s\n", root.c_str());
  }
  int tool(const std::string& args) const {
    return system((std::string(ENTLING_RECORD_TOOL) + " " + args + " >/dev/null 2>&1").c_str());
  }
};

time_t modified(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

void set_old_time(const std::string& path) {
  struct utimbuf t = {946684800, 946684800};  // 2000-01-01
  utime(path.c_str(), &t);
}
}  // namespace

TEST(EntlingRecord, TheRecordNamesEveryFileTheCompilerReadAndARefreshGoesByBytes) {
  Tree t;
  std::string src = t.root + "src/", gen = t.root + "gen/", prog = t.root + "prog/";
  for (const char* d : {"src/objects", "gen/units", "prog/engine", "obj"})
    ASSERT_EQ(system(("mkdir -p '" + t.root + d + "'").c_str()), 0);
  write_file_text(src + "main.kst", "import objects.hero\n");
  write_file_text(src + "objects/hero.kst", "#if 1\n  #include \"objects/reviewIncS.kst\"\n#endif\n");
  write_file_text(src + "objects/reviewIncS.kst", "struct ReviewIncS { int a; };\n");
  write_file_text(src + "objects/members.kst", "int m;\n");
  write_file_text(prog + "engine/dynArray.h", "struct DynArray { int num, cap; };\n");
  std::string wrapper = gen + "units/main.kst.cpp";
  write_file_text(wrapper, "#include \"main.kst\"\n");
  // As the compiler writes it: the object, the file compiled, then every file read, in lines
  // continued by a backslash.
  write_file_text(t.root + "obj/main.o.deps", "obj/main.o: " + wrapper + " " + src + "main.kst \\\n  " + src +
                                                  "objects/hero.kst " + src + "objects/reviewIncS.kst \\\n  " + src +
                                                  "objects/members.kst /usr/include/stdio.h \\\n  " + prog +
                                                  "engine/dynArray.h\n");
  // A second unit, which reads neither of the files edited below.
  std::string second = gen + "units/gui.kst.cpp";
  write_file_text(second, "#include \"gui.kst\"\n");
  write_file_text(src + "gui.kst", "int g;\n");
  write_file_text(t.root + "obj/second.o.deps", "obj/second.o: " + second + " " + src + "gui.kst\n");
  ASSERT_EQ(t.tool("'" + src + "' '" + gen + "' '" + t.root + "obj/main.o' '" + t.root + "obj/second.o'"), 0);
  std::string record = read_file_text(gen + "entling_sources.cpp");
  for (const char* named :
       {"\"main.kst\"", "\"objects/hero.kst\"", "\"objects/reviewIncS.kst\"", "\"objects/members.kst\""})
    EXPECT_NE(record.find(named), std::string::npos) << named;
  EXPECT_EQ(record.find("stdio"), std::string::npos);
  EXPECT_EQ(record.find("dynArray"), std::string::npos);  // the program's: watched, not recorded
  std::string inputs = read_file_text(gen + "entling_unit_inputs.txt");
  EXPECT_NE(inputs.find(prog + "engine/dynArray.h"), std::string::npos);
  EXPECT_EQ(inputs.find("stdio"), std::string::npos);
  // An object without its dependency output: nothing says what it was made from.
  EXPECT_NE(t.tool("'" + src + "' '" + gen + "' '" + t.root + "obj/other.o'"), 0);

  // What the first build read is the refresh's baseline: nothing changed since, nothing is marked
  // (the first save after a fresh build compiles one module, not all). Then a file whose bytes
  // changed under an old time, a program header included, has the file that read it compiled again.
  set_old_time(wrapper);
  set_old_time(second);
  ASSERT_EQ(t.tool("--refresh '" + gen + "'"), 0);
  EXPECT_EQ(modified(wrapper), 946684800) << "nothing changed";
  EXPECT_EQ(modified(second), 946684800) << "nothing changed";
  for (const std::string& edited : {src + "objects/reviewIncS.kst", prog + "engine/dynArray.h"}) {
    write_file_text(edited, read_file_text(edited) + "// edited\n");
    set_old_time(edited);
    ASSERT_EQ(t.tool("--refresh '" + gen + "'"), 0);
    EXPECT_NE(modified(wrapper), 946684800) << edited;
    EXPECT_EQ(modified(second), 946684800) << edited << ": the unit that never read it is not compiled again";
    set_old_time(wrapper);
  }
}
