// Finds the classes and structs that the actor library's sources define, with their data members,
// so that a table of their layouts can be generated from the declarations themselves: a class added
// to the sources is covered by the live-swap check without anyone listing it.
#pragma once
#include <string>
#include <vector>

// A data member as the generated code can describe it. What the scanner sees in a class but cannot
// describe is kept too: the class then counts as changed at every swap, never as unchanged.
struct ScannedMember {
  enum Kind {
    ADDRESSED,   // has an address: the compiler gives its offset, size and type
    BIT_FIELD,   // no address: known by its type and width, in declaration order
    REFERENCE,   // no address: known by its type, in declaration order
    UNDESCRIBED  // seen but not understood (an unnamed class type with a declarator, a width that is
                 // no plain number): the class is refused as changed
  } kind;
  std::string name;    // empty for an unnamed bit-field
  std::string detail;  // a bit-field's width
  std::string type;    // an unnamed bit-field's type as written
  bool isPublic;       // a class template's members can be reached only when public
};

struct ScannedClass {
  // Qualified with its enclosing classes and named namespaces.
  std::string name;
  // In an anonymous namespace or a function: a namesake in another translation unit is another
  // class.
  bool unitLocal = false;
  // Of every access, in declaration order.
  std::vector<ScannedMember> members;
  // Class templates and their specializations have no one layout: the generated code describes
  // each instance that a class holds by value (through the parameters below), and the table keeps
  // a signature of the template's declarations for instances reached some other way. Classes local
  // to a function have only the signature (no name the generated code could use).
  enum Form { PLAIN, TEMPLATE, FUNCTION_LOCAL } form = PLAIN;
  // False when its instances cannot be named (a template parameter without a name).
  bool nameable = true;
  // The parameters without their defaults ("int N"; none for an explicit specialization), and the
  // arguments that name an instance ("<N>", or a specialization's own, "<bool>").
  std::string templateParameters;
  std::string templateArguments;
  bool specialization = false;  // a specialization is known by its arguments too
  // Of every token of the definition outside function bodies and member initializers.
  unsigned long long signature = 0;
};

// Classes defined in one source text, outermost first; classes nested in a template are covered by
// the template's signature.
std::vector<ScannedClass> scan_class_layouts(const std::string& text);

// The C++ text of one translation unit's part of the layout table, appended to that unit (so a
// class defined in a module's own code file is seen where it is complete): the function `part`
// writes one row per class (size and alignment) followed by one row per member (offset, size and
// the compiler's spelling of its type) and returns how many rows it has. Members are reached by
// explicit instantiations, which are not bound by access, so private members need no friend.
// `unit` is the unit's path in the source folder: a class local to the unit is known by it.
// `reached` are classes of other units' files that this unit includes: their templates' instances
// are described here too, where this unit's classes hold them.
std::string layout_part_source(const std::string& part, const std::vector<ScannedClass>& classes,
                               const std::string& unit = "", const std::vector<ScannedClass>& reached = {});
// The name of a unit's part function, from the unit's path in the source folder.
std::string layout_part_name(const std::string& unit);
