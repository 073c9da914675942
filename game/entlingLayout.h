// The layout table that the actor library exports: one row per class or struct that its sources
// define (size and alignment), each followed by its data members of every access (offset, size, type
// as the compiler spells it). Objects, their member types and GUI screens live on the program's heap
// across a swap, so a library whose table differs for any class that both libraries have cannot take
// them over. Each translation unit of the library writes the rows of the classes it defines (see
// tools/entling_layout_gen), so a class in a module's own code file is covered where it is complete.
#pragma once
#include <stddef.h>
#include <string.h>

// A member without an address of its own (a bit-field, a reference) has the offset -1 and is known
// by its type, its place among the rows and, for a bit-field, its width in size: the ABI lays it
// out from these alone. A member row without a type is a member the generated code could not
// describe: its class counts as changed. Class templates and classes local to a function have a
// row "template X" or "function-local X" with the signature of their declarations as the type
// of one member row; a template's instances that a class holds are described like classes, by
// the compiler's spelling of their type ("ReviewRing<2>").
struct EntlingLayoutRow {
  const char* owner;  // the class; one local to a translation unit says which
  const char* field;  // null on the class's own row
  const char* type;   // null on the class's own row, and on a member that could not be described
  int offset;         // the class's size on its own row; -1: no address of its own
  int size;           // the class's alignment on its own row; a bit-field's width
};

// Writes at most capacity rows to out (null: none) and returns how many the library has. The rows
// are made on each call: the library keeps no table of its own.
typedef int (*GetEntlingLayoutsFn)(EntlingLayoutRow* out, int capacity);

// ---- what the generated parts are made of (compiled into the library only)

template <class T>
constexpr const char* entling_type_name() {
  return __PRETTY_FUNCTION__;
}

// A unit's class or member N, named once in an explicit instantiation (where access is not checked,
// so private and protected members and nested classes need no friend) and read back through the
// tag's friend function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-template-friend"
template <class Unit, int N>
struct EntlingLayoutTag {
  friend auto entling_layout_item(EntlingLayoutTag);
};
#pragma GCC diagnostic pop
template <class Unit, int N, class T>
struct EntlingLayoutClassItem {
  friend auto entling_layout_item(EntlingLayoutTag<Unit, N>) { return static_cast<T*>(nullptr); }
};
template <class Unit, int N, auto P>
struct EntlingLayoutMemberItem {
  friend auto entling_layout_item(EntlingLayoutTag<Unit, N>) { return P; }
};
// The declared type of a member without an address (decltype of a bit-field or a reference).
template <class T>
struct EntlingLayoutType {};
template <class Unit, int N, class T>
struct EntlingLayoutTypeItem {
  friend auto entling_layout_item(EntlingLayoutTag<Unit, N>) { return EntlingLayoutType<T>{}; }
};

// The instances of a class template of the sources: each unit's part specializes this for the
// templates it can reach, with a function that writes an instance's rows.
struct EntlingLayoutRows;
template <class T>
struct EntlingLayoutInstance {
  static constexpr bool known = false;
};
template <class T>
struct EntlingLayoutElement {
  typedef T type;
};
template <class T, size_t N>
struct EntlingLayoutElement<T[N]> {
  typedef typename EntlingLayoutElement<T>::type type;
};

// The compiler's spelling of an instance's type, with the unit where its template is local to one.
template <class T>
const char* entling_instance_name(const char* unit) {
  static char name[256];
  if (!name[0]) {
    const char* s = strstr(entling_type_name<T>(), "T = ");
    s = s ? s + 4 : "?";
    size_t n = strcspn(s, ";]");
    if (n > 200) n = 200;
    memcpy(name, s, n);
    name[n] = 0;
    if (strstr(name, "{anonymous}") && unit && unit[0]) {
      strcat(name, " (local to ");
      strncat(name, unit, sizeof(name) - strlen(name) - 2);
      strcat(name, ")");
    }
  }
  return name;
}

struct EntlingLayoutRows {
  EntlingLayoutRow* out;
  int capacity;
  const char* unit;  // the translation unit's path in the source folder
  int count = 0;
  // The template instances the unit's classes hold by value, described after the classes.
  typedef void (*DescribeFn)(EntlingLayoutRows& rows, const char* self);
  static constexpr int MAX_INSTANCES = 64;
  DescribeFn instances[MAX_INSTANCES] = {};
  const char* instanceNames[MAX_INSTANCES] = {};
  int instanceCount = 0;
  void add(const EntlingLayoutRow& r) {
    if (out && count < capacity) out[count] = r;
    count++;
  }
  template <class T>
  void addClass(const char* name, T*) {
    add({name, nullptr, nullptr, int(sizeof(T)), int(alignof(T))});
  }
  template <class C, class M>
  void addMember(const char* owner, const char* field, M C::*member) {
    // A pointer to a data member is its offset in the object (the Itanium C++ ABI).
    static_assert(sizeof(member) == sizeof(ptrdiff_t), "a data member pointer holds an offset");
    ptrdiff_t offset;
    memcpy(&offset, &member, sizeof(offset));
    add({owner, field, entling_type_name<M>(), int(offset), int(sizeof(M))});
    typedef typename EntlingLayoutElement<M>::type E;
    if constexpr (EntlingLayoutInstance<E>::known) {
      DescribeFn f = &EntlingLayoutInstance<E>::add;
      int k = 0;
      while (k < instanceCount && instances[k] != f) k++;
      if (k == MAX_INSTANCES) {
        addUndescribed(owner, field);  // too many to describe: counted as changed
      } else if (k == instanceCount) {
        instances[k] = f;
        instanceNames[k] = entling_instance_name<E>(unit);
        instanceCount++;
      }
    }
  }
  template <class T>
  void addBitField(const char* owner, const char* field, EntlingLayoutType<T>, int width) {
    add({owner, field, entling_type_name<T>(), -1, width});
  }
  void addBitField(const char* owner, const char* field, const char* type, int width) {
    add({owner, field, type, -1, width});
  }
  template <class T>
  void addReference(const char* owner, const char* field, EntlingLayoutType<T>) {
    add({owner, field, entling_type_name<T>(), -1, int(sizeof(void*))});
  }
  void addUndescribed(const char* owner, const char* field) { add({owner, field, nullptr, -1, 0}); }
  void addSignature(const char* owner, const char* signature) {
    add({owner, nullptr, nullptr, 0, 0});
    add({owner, "(declarations)", signature, -1, 0});
  }
  // Describes the instances met so far, and those their own members hold.
  void describeInstances() {
    for (int k = 0; k < instanceCount; k++) instances[k](*this, instanceNames[k]);
  }
};
