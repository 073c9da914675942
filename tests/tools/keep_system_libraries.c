/* Preloaded into the game by the sanitizer build's live swap test. The system's libraries that the
 * game unloads on its way out (the GL driver through SDL, D-Bus) stay mapped: the leak check at the
 * very end then still finds what they keep in their own globals, which, unmapped, would all be
 * reported as leaks of an unknown module. The program's own libraries (the ".dll" files of the
 * program folder: the actor library, the shader compiler) are unloaded as always, so whatever they
 * leave behind is still reported, and the game's check that a swapped-out library is gone holds.
 * The programs the game starts (the rebuild's build tools) run as they would without it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void forget_preload(void) { unsetenv("LD_PRELOAD"); }

int dlclose(void* handle) {
  struct link_map* map = NULL;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
    size_t n = strlen(map->l_name);
    if (n < 4 || strcmp(map->l_name + n - 4, ".dll") != 0) return 0;
  }
  int (*real_dlclose)(void*) = (int (*)(void*))dlsym(RTLD_NEXT, "dlclose");
  return real_dlclose ? real_dlclose(handle) : -1;
}
