// The layouts of classes as the compiler built them, read from an ELF file's DWARF debug
// information (the actor library's, the running program's): every member's name, type, offset,
// size and bit place, every base, for templates, unions and classes local to a file or a function
// alike. A swap compares these, never our own reading of the sources, so a member that comes from a
// macro or an included file is seen as the compiler saw it. What cannot be read is never taken for
// unchanged: a class whose description holds something this reader does not know counts as changed.
// Also the library's writable variables (namespace-scope, static locals, thread-local), which a
// swap starts again.
#pragma once
#include <stdint.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct ClassLayout {
  std::string file;    // the file that declares it, as the compiler named it
  std::string layout;  // size, bases and members as text; empty when it could not be described
  std::string why;     // what could not be described (empty when described)
};

struct LayoutTable {
  // By the class's qualified name: "Hero", "DynArray<BaseObject*>", "ui::Panel". A class of an
  // anonymous namespace or local to a function has the file that declares it after its name
  // ("(anonymous namespace)::Anon [/src/a.kst]"), so namesakes of two files are two classes.
  std::unordered_map<std::string, ClassLayout> classes;
};

// Reads every class definition of the file's DWARF; false with why when the file has none (not an
// ELF file, built without debug information).
bool read_class_layouts(const char* path, LayoutTable* out, std::string* why);

// The table of a file, read once per file as it is on disk (device, inode, size, time): the
// library checked before a swap is the one bound after it. Null with why when it cannot be read.
std::shared_ptr<const LayoutTable> class_layouts_of_file(const char* path, std::string* why);

// Whether the file names one of the library's own sources rather than a header of the program or
// the system: a ".kst" file.
bool is_library_source(const std::string& file);

// The classes that both tables have and that are not laid out alike in both (either side not
// described counts as not alike), by name; `only_shared`: only classes declared outside the
// library's own sources in a file of the same name on both sides (the types it shares with the
// program). A class only one table has is no concern: nothing of the other side has an instance of
// it. first_changed_class: the first of them by name, empty when there is none.
std::vector<std::string> changed_classes(const LayoutTable& a, const LayoutTable& b, bool only_shared);
std::string first_changed_class(const LayoutTable& a, const LayoutTable& b, bool only_shared);

// A writable variable of the library that a swap does not keep.
struct LibraryVariable {
  std::string name;  // "counter", "(anonymous namespace)::n", "Hero::made", "tick::n"
  std::string file;  // where it is declared
  int line = 0;
  bool local = false;   // a static local of a function
  bool thread = false;  // thread_local
};
// The variables of the file's DWARF that have storage of their own and may change: not const, and
// declared outside the system's headers. False with why when the file has no debug information.
bool read_library_variables(const char* path, std::vector<LibraryVariable>* out, std::string* why);
