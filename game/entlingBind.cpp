// Binding and unbinding the actor library (see entlingBind.h). Live objects hold no pointer into
// the library but their virtual-table pointer, so re-pointing that one word per object is all a
// swap needs; the tables are matched by their position in the library's class table, never by a
// slot number inside a table.
#include "game/entlingBind.h"
#include <string.h>
#include <vector>
#include "engine/log.h"
#include "engine/sysUtils.h"
#include "game/baseObject.h"
#include "game/entlingApi.h"
#include "game/entlingLayouts.h"
#include "game/guiScreens.h"
#include "game/objectLists.h"
#include "platform/platform.h"

void* entling_vtables[NUM_ENTLING_TYPES];

namespace {
// The classes of the bound library, read when it was bound: its file may be replaced on disk while
// it runs (the main build publishes into the program folder).
void* bound_module = nullptr;
std::shared_ptr<const LayoutTable> bound_layouts;
std::string bound_layouts_why;
}  // namespace

static void** vtable_of(BaseObject* o) { return reinterpret_cast<void**>(o); }

// Re-points every live object of the 12 lists from the old class table (entling_vtables) to the
// new one. An object standing in two lists is re-pointed once: the first visit marks it.
// The objects' tables are the freed library's until each is re-pointed: the sanitizers' dynamic
// type check of a member access would look up the object's class through a table that is gone (or
// is now some other code of the new library) and stop the swap. Here alone it is left out; the
// table word itself is only ever read and written as a pointer, never through the class.
__attribute__((no_sanitize("vptr"))) static void relink_objects(void* const* next) {
  for (int l = 0; l < NUM_OBJECT_LISTS; l++) {
    DynArray<BaseObject*>& list = object_list(l);
    for (int i = 0; i < list.size(); i++) {
      BaseObject* o = list[i];
      if (o->flags & OBJ_RELINK) continue;
      o->flags |= OBJ_RELINK;
      void* current = *vtable_of(o);
      int k = 1;
      while (k < NUM_ENTLING_TYPES && !(entling_vtables[k] && entling_vtables[k] == current)) k++;
      if (k == NUM_ENTLING_TYPES) fatal("cannot find object vtable");
      // A class the new library lacks cannot take the object over.
      if (!next[k]) fatal("entling classes changed, need restart");
      *vtable_of(o) = next[k];
    }
  }
  for (int l = 0; l < NUM_OBJECT_LISTS; l++) {
    DynArray<BaseObject*>& list = object_list(l);
    for (int i = 0; i < list.size(); i++) list[i]->flags &= ~uint32_t(OBJ_RELINK);
  }
}

// What survived the swap, each list named by its first object's class (asked of the new code).
static void log_live_objects() {
  TempString<512> text;
  for (int l = 0; l < NUM_OBJECT_LISTS; l++) {
    DynArray<BaseObject*>& list = object_list(l);
    if (list.empty()) continue;
    TempString<64> part;
    part.format("%s%s %d", text.empty() ? "" : ", ", list[0]->className(), list.size());
    text.append(part);
  }
  debug("entling bound: %s", text.empty() ? "no live objects" : text.c_str());
}

static std::shared_ptr<const LayoutTable> library_layouts(void* module, std::string* why);
static bool shares_program_layouts(const LayoutTable* library, const std::string& library_why, TempString<512>* why);

void bind_entling_library(void* module) {
  bound_module = module;
  bound_layouts = library_layouts(module, &bound_layouts_why);
  // A library built from other headers of the program than the running one's reads every shared
  // object wrongly: it is never bound, whatever the checks before let through.
  TempString<512> why;
  if (!shares_program_layouts(bound_layouts.get(), bound_layouts_why, &why)) fatal("%s", why.c_str());
  auto by_name = (GetEntlingFuncByNameFn)get_library_proc(module, "get_entling_func_by_name");
  auto vtables = (GetEntlingVtablesFn)get_library_proc(module, "get_entling_vtables");
  if (!by_name || !vtables) fatal("invalid entling.dll");
  for (int i = 0; i < NUM_ENTLING_API; i++) {
    void* f = by_name(entling_api_names[i]);
    if (!f) fatal("no \"%s\" function in entling.dll", entling_api_names[i]);
    *entling_api_slot(i) = f;
  }
  int count = 0;
  void* const* next = vtables(&count);
  if (count != NUM_ENTLING_TYPES || !next) fatal("entling classes changed, need restart");
  relink_objects(next);
  memcpy(entling_vtables, next, sizeof(entling_vtables));
  log_live_objects();
  auto link_gui = (LinkGuiFn)by_name("link_gui");
  if (!link_gui) fatal("no \"%s\" function in entling.dll", "link_gui");
  link_gui();
}

void unbind_entling_library() {
  clear_entling_api();
  bound_module = nullptr;
  bound_layouts.reset();
  for (int i = 0; i < NUM_GUI_SCREENS; i++) {
    GuiScreenSingleton& s = gui_screen_singleton(i);
    if (s.screen) s.screen->destroyRoot();
    s.createScreen = nullptr;
  }
  // The queued trees are deleted while their code is still loaded.
  destroy_queued_gui_elements();
  tooltip_style.clearSheets();
  hud_style.clearSheets();
  common_style.clearSheets();
}

// ---- the layouts the compiler built

static std::shared_ptr<const LayoutTable> library_layouts(void* module, std::string* why) {
  char path[4096];
  if (!plat_library_file(module, path, int(sizeof(path)))) {
    *why = "the loader does not say which file the library is";
    return nullptr;
  }
  return class_layouts_of_file(path, why);
}

std::shared_ptr<const LayoutTable> program_class_layouts(std::string* why) {
  // The file the program runs from, even when a newer build has since replaced it on disk; it does
  // not change while the program runs, so it is read once.
  static std::shared_ptr<const LayoutTable> program;
  static std::string program_why;
  static bool read = false;
  if (!read) {
    LayoutTable table;
    if (read_class_layouts("/proc/self/exe", &table, &program_why))
      program = std::make_shared<const LayoutTable>(std::move(table));
    read = true;
  }
  *why = program_why;
  return program;
}

// Every type the library shares with the program (declared in the program's headers) must be laid
// out as the running program has it: the library's code reads and writes the program's objects.
static bool shares_program_layouts(const LayoutTable* library, const std::string& library_why, TempString<512>* why) {
  std::string program_why;
  auto program = program_class_layouts(&program_why);
  std::string type, header;
  if (!library) {
    debug("!!! the library's classes cannot be read: %s", library_why.c_str());
    why->assign("entling.dll has no readable debug information: it cannot be compared with the program");
    return false;
  }
  if (!program) {
    debug("!!! the program's classes cannot be read: %s", program_why.c_str());
    why->assign("the program has no readable debug information: no library can be compared with it");
    return false;
  }
  std::vector<std::string> changed = changed_classes(*library, *program, true);
  if (changed.empty()) return true;
  for (size_t i = 0; i < changed.size() && i < 12; i++)
    debug("!!! the layout of %s (%s) differs from the running program's", changed[i].c_str(),
          library->classes.at(changed[i]).file.c_str());
  type = changed[0];
  header = library->classes.at(type).file;
  why->format("the program's own sources changed: rebuild the game (./play) and restart (%s of %s)", type.c_str(),
              header.c_str());
  return false;
}

bool check_entling_swap(void* next, void* current, TempString<512>* why) {
  auto by_name = (GetEntlingFuncByNameFn)get_library_proc(next, "get_entling_func_by_name");
  auto vtables = (GetEntlingVtablesFn)get_library_proc(next, "get_entling_vtables");
  auto sizes = (GetEntlingClassSizesFn)get_library_proc(next, "get_entling_class_sizes");
  if (!by_name || !vtables || !sizes) {
    why->assign("invalid entling.dll");
    return false;
  }
  for (int i = 0; i <= NUM_ENTLING_API; i++) {
    const char* name = i < NUM_ENTLING_API ? entling_api_names[i] : "link_gui";
    if (!by_name(name)) {
      why->format("no \"%s\" function in entling.dll", name);
      return false;
    }
  }
  std::string next_why;
  auto next_layouts = library_layouts(next, &next_why);
  if (!shares_program_layouts(next_layouts.get(), next_why, why)) return false;
  int count = 0;
  void* const* table = vtables(&count);
  bool same = count == NUM_ENTLING_TYPES && table;
  if (same) {
    for (int k = 1; k < NUM_ENTLING_TYPES; k++)
      if (entling_vtables[k] && !table[k]) same = false;
  }
  if (same && current) {
    // Objects, their member types, the screens and elements: anything the sources define may have
    // instances on the program's heap, laid out as the running library's code built them.
    std::string current_why = bound_layouts_why;
    auto current_layouts = current == bound_module ? bound_layouts : library_layouts(current, &current_why);
    if (!current_layouts) {
      debug("!!! the running library's classes cannot be read: %s", current_why.c_str());
      same = false;
    } else {
      // Each changed class is named: a class that grew moves the members after it in every class
      // that holds it, and the one the developer edited is among them.
      std::vector<std::string> changed = changed_classes(*current_layouts, *next_layouts, false);
      same = changed.empty();
      const size_t named = 12;
      if (changed.size() > named) debug("%d classes changed; the first %d:", int(changed.size()), int(named));
      if (changed.size() > named) changed.resize(named);
      for (const std::string& name : changed) {
        const ClassLayout& a = current_layouts->classes.at(name);
        const ClassLayout& b = next_layouts->classes.at(name);
        debug("the layout of %s changed", name.c_str());
        if (a.layout.empty() || b.layout.empty())
          debug("it cannot be compared (%s): restart after each edit of it",
                (a.layout.empty() ? a.why : b.why).c_str());
      }
    }
    auto current_sizes = (GetEntlingClassSizesFn)get_library_proc(current, "get_entling_class_sizes");
    if (same && current_sizes) {
      // Every live object was allocated with the running library's sizes: a class that grew or
      // shrank would read or write past its object.
      int n_next = 0, n_current = 0;
      const int* s_next = sizes(&n_next);
      const int* s_current = current_sizes(&n_current);
      same = n_next == n_current && s_next && s_current && memcmp(s_next, s_current, sizeof(int) * size_t(n_next)) == 0;
      if (!same) debug("the object size of a class changed");
    }
  }
  if (!same) why->assign("entling classes changed, need restart");
  return same;
}
