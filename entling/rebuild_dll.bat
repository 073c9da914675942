#!/bin/sh
# Rebuilds the actor library from the sources of this folder while the game runs, and publishes it
# as "entling_new.dll" in the program folder, where the game picks it up within a second. It builds
# the same CMake target as the main build ("entling"), in a build tree of its own that compiles this
# folder's sources, then writes a temporary file and renames it into place, so the game never sees
# a half-written library. Messages go to standard output; the exit code is 0 on success.
#
# The game runs it with the program folder in ASCENDA_PROGRAM_DIR; by hand, from this folder, the
# program folder defaults to ../bin/. The main build leaves "entling_build.cfg" there: the source
# tree, CMake, the compiler and the options of that build. ENTLING_REBUILD_DIR overrides where the
# rebuild's build tree lives. ENTLING_REBUILD_PREPARE=1 builds the tree without publishing (the main
# build does that, so that the first save while the game runs compiles one module, not all).
#
# The build tool goes by files' times: before it runs, every module whose files' bytes changed since
# the last build here (a file put back with an older time, or saved while the last build read it)
# is marked to be compiled again. Every build that succeeds publishes, even one with nothing to do:
# the game asked because a source changed, and the library of this tree is the present sources'.
set -u
src=$(pwd -P)
prog=${ASCENDA_PROGRAM_DIR:-$src/../bin/}
prog=$(cd "$prog" 2>/dev/null && pwd -P)/ || { echo "rebuild_dll.bat: error: no program folder $prog"; exit 1; }
cfg=${prog}entling_build.cfg
if [ ! -r "$cfg" ]; then
  echo "rebuild_dll.bat: error: no $cfg; build the game with CMake once"
  exit 1
fi
. "$cfg"
# What this build read outside its own tree, one path a line, in "entling_build_inputs.txt" of the
# program folder: this script, its configuration, the record tool, and every file the compiler read
# for the library (its dependency output: the modules, what they include, the program's headers).
# The game watches them all, so that a change to any of them starts a build again, a build that
# failed for a reason outside the modules included. Written after every build, failed or not; the
# build's own generated files are left out (each build rewrites some of them).
write_build_inputs() {
  list=${prog}entling_build_inputs.txt
  tree=$(cd "$build" && pwd -P)
  rm -f "$list.tmp"  # a new file: never written through a link or into a FIFO left at that name
  {
    printf '%s\n' "$src/rebuild_dll.bat" "$cfg" "$gen"
    if [ "$ASCENDA_GENERATOR" = Ninja ]; then
      # The dependencies of the library's own objects, named from the build folder.
      "${ASCENDA_MAKE_PROGRAM:-ninja}" -C "$build" -t deps 2>/dev/null |
        awk '/^[^ ]/ { ours = $0 ~ /^CMakeFiles\/entling(_units)?\.dir\// } ours && /^    / { print substr($0, 5) }'
    else
      # Other build tools keep the compiler's dependency files beside the objects.
      find "$tree/CMakeFiles/entling.dir" "$tree/CMakeFiles/entling_units.dir" -name '*.o.d' -exec cat {} + 2>/dev/null |
        sed -e 's/^[^:]*://' -e 's/\\$//' | tr ' ' '\n' | grep -v '^$'
    fi
  } | (cd "$build" && xargs -d '\n' realpath -e -- 2>/dev/null) | grep -v "^$tree/" | sort -u >"$list.tmp" &&
    mv -f "$list.tmp" "$list"
}
key=$(printf '%s|%s' "$src" "$prog" | cksum | cut -d ' ' -f 1)
build=${ENTLING_REBUILD_DIR:-$ASCENDA_REBUILD_ROOT/$key}
# One build at a time in a tree: the game's rebuild and the game's CMake build (which builds this
# tree too) may run together. The build tool and its compilers inherit the lock on purpose: while
# any of them still writes into the tree, no other build may (the game, stopping a build, ends
# every process of it).
mkdir -p "$build"
if command -v flock >/dev/null 2>&1; then
  exec 9>"$build/rebuild.lock"
  flock 9
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  "$ASCENDA_CMAKE" -S "$ASCENDA_SOURCE_ROOT" -B "$build" -G "$ASCENDA_GENERATOR" \
    -DCMAKE_BUILD_TYPE="$ASCENDA_BUILD_TYPE" -DCMAKE_C_COMPILER="$ASCENDA_CC" -DCMAKE_CXX_COMPILER="$ASCENDA_CXX" \
    -DASCENDA_SANITIZE="$ASCENDA_SANITIZE" -DASCENDA_TESTS=OFF -DASCENDA_BIN_DIR="$prog" \
    -DENTLING_SOURCE_DIR="$src" -DENTLING_PUBLISH_NAME= >/dev/null || exit 1
fi
# A build that was stopped (the game ends a build it no longer needs at once, its compilers too)
# may have left an object half written and newer than its sources: whatever it wrote goes.
running=$build/entling_gen/build_running
if [ -f "$running" ]; then
  find "$build" -name '*.o' -newer "$running" -exec rm -f {} + 2>/dev/null
  rm -f "$build/entling/entling_lib.so"
fi
mkdir -p "$build/entling_gen" && : >"$running"
# The record tool of the build that made this program folder: a tree kept from older sources holds
# an older one, which would not know what the present build asks of it. The tree's own only when
# that build's is gone.
gen=$ASCENDA_ENTLING_RECORD
[ -x "$gen" ] || gen=$build/entling_record
"$gen" --refresh "$build/entling_gen" || exit 1
# Ninja directly when the build is Ninja's: it re-runs CMake itself when main.kst or the build's
# files changed, and skips the start-up of "cmake --build", a tenth of a short rebuild.
if [ "$ASCENDA_GENERATOR" = Ninja ]; then
  "${ASCENDA_MAKE_PROGRAM:-ninja}" -C "$build" entling
else
  "$ASCENDA_CMAKE" --build "$build" --target entling
fi
built=$?
rm -f "$running"
write_build_inputs
[ $built = 0 ] || exit 1
[ "${ENTLING_REBUILD_PREPARE:-0}" = 1 ] && exit 0
# A temporary name, then a rename: the game never sees a half-written library. The temporary file is
# a new one: whatever a cut-off build left at its name (a link, a FIFO) is taken away, never written
# through.
rm -f "${prog}entling_new.dll.tmp"
cp "$build/entling/entling_lib.so" "${prog}entling_new.dll.tmp" && mv -f "${prog}entling_new.dll.tmp" "${prog}entling_new.dll"
