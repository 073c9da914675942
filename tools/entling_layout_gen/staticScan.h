// Finds the variables of the actor library that a live swap does not keep: namespace-scope
// variables and static locals. Live objects keep their members across a swap, but the new library
// comes with its own data, so each of these starts again from its initial value. They are read
// from the symbol tables of the library's object files (what the compiler really gave writable
// storage), not guessed from the text; the text only gives the line to name.
#pragma once
#include <string>
#include <vector>

struct StaticVariable {
  std::string name;    // as the compiler names it, unmangled: "counter", "tick()::n"
  bool local = false;  // a static local of a function
};

// The writable variables one ELF object file defines (in .data, .bss and their kin, thread-local
// ones too), without what the compiler makes for its own use (guards of static locals, the
// exception personality's reference, the runtime's own). Tables whose contents never change after
// loading (const, constexpr, pointers fixed at load time) are read-only and so are left out. False,
// with why, when the file cannot be read as an ELF object.
bool scan_object_statics(const std::string& path, std::vector<StaticVariable>* found, std::string* why);

// The line (from 1) of text that declares the variable, or 0 when none is found.
int static_declaration_line(const std::string& text, const StaticVariable& v);

// Whether the declaration on that line makes the object itself const (then it never changes, and
// losing it at a swap loses nothing), as "const int x" or "const char* const names[]" do and
// "const char* name" (a pointer that may change) does not.
bool static_declaration_is_const(const std::string& text, int line, const StaticVariable& v);
