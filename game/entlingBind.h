// Binding the actor library: the program's function pointers looked up by name, the check that the
// library's classes match, the re-pointing of every live object at the new library's virtual
// tables, and the undoing of what the library's code owns before it is freed.
#pragma once
#include <memory>
#include <string>
#include "engine/misc/utils.h"

// The bound library's table of virtual-table pointers by type id (entry 0 and the kinds null).
extern void* entling_vtables[24];

// Binds a loaded library; every mismatch is fatal, a type it shares with the program laid out
// otherwise than the program has it too. The live objects of the 12 lists are re-pointed.
void bind_entling_library(void* module);
// Nulls the pointers and tears down what the library's code owns (screens, queued GUI elements,
// style sheets); objects, sprites and the level stay.
void unbind_entling_library();
// Before a swap: true when the freshly loaded library `next` has every export and name, lays out
// every type it shares with the running program as the program does, and has the same classes
// (count, object sizes and the layout of every class both define, from the debug information of
// both) as the bound one `current` (null: no comparison with a running library). Otherwise false
// with the reason for the screen in why, and the changed class named in the log.
bool check_entling_swap(void* next, void* current, TempString<512>* why);

struct LayoutTable;
// The running program's classes as its debug information describes them (read once); null with
// why when it has none.
std::shared_ptr<const LayoutTable> program_class_layouts(std::string* why);
