#!/usr/bin/env bash
# The live swap's layout check sees what the compiler built, wherever a member comes from, and the
# program's own headers as well. In a copy of the program folder, of the library's sources and of
# the program's sources (so no file of the repository changes), the real game:
# - a hero whose members come from a macro, from a file its body includes, and from a struct of a
#   header reached by an indented #include: each reordered while the game runs is refused with the
#   class named, the game running on, as is a member added to it; put back, the build swaps in;
# - a program header (engine/cont/dynArray.h, num and cap in the other order) saved while the game
#   runs: never swapped in, the message says to rebuild the game; a library built against it as
#   entling.dll is never taken at start-up (the start-up rebuilds, and stops with that message
#   while the header stays changed); with the header put back (older time and all) the start-up
#   rebuilds the library and the game starts;
# - the header reached by the indented include is in the library's record: an edit of it made while
#   the game is stopped is built at the next start.
#   entling_layout_sources.sh <path of the game>
set -uo pipefail
game=$1
. "$(dirname "$0")/swap_copy.bash"
src=$tmp/entling
hero=$src/objects/hero.kst

# The program's sources, beside the copies: the rebuild reads the program's headers from here.
mkdir -p "$tmp/root"
for f in "$ASCENDA_SOURCE_ROOT"/*; do
  case $(basename "$f") in build* | bin | entling) ;; *) cp -rp "$f" "$tmp/root/" ;; esac
done
ln -s "$src" "$tmp/root/entling"
sed -i "s|^ASCENDA_SOURCE_ROOT=.*|ASCENDA_SOURCE_ROOT='$tmp/root'|" "$tmp/bin/entling_build.cfg"
dyn=$tmp/root/engine/cont/dynArray.h
cp -p "$dyn" "$tmp/dynArray.h.good"

# The hero's review members, in before the game starts (the start-up builds them in).
cat >"$src/objects/reviewMembers.kst" <<'KST'
float reviewIA = 2.5f;
int32_t reviewIB = 9;
KST
cat >"$src/objects/reviewIncS.kst" <<'KST'
struct ReviewIncS {
  float reviewSA = 1.5f;
  int32_t reviewSB = 7;
};
KST
sed -i 's/^struct Hero : Entling {$/#if 1\n  #include "objects\/reviewIncS.kst"\n#endif\n#define REVIEW_FIELDS float reviewMA = 1.5f; int32_t reviewMB = 7;\n\n&/' "$hero"
sed -i 's/^  float airTime = 1.0f;$/&\n  REVIEW_FIELDS\n#include "objects\/reviewMembers.kst"\n  ReviewIncS reviewInc;/' "$hero"

start_game() {
  : >"$out"  # the last run's lines must not pass for this one's
  APPDATA=$tmp/appdata SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASCENDA_NO_MESSAGE_BOX=1 \
    "$tmp/bin/game" -win -360 >"$out" 2>&1 &
  pid=$!
}
start_game
k=$(wait_after "total start-up time" 0 900) || fail "the game did not start with the review members"
check "the review members were built at start-up" grep -qF "entling.dll rebuilt from the present sources" "$out"

# 1. Each way a member reaches Hero, reordered: refused by name, the game runs on.
swap_lines() {  # file, first of the two lines (a fixed text)
  local at
  at=$(grep -nF -- "$2" "$1" | head -n1 | cut -d: -f1)
  sed -i "${at}{N;s/\\(.*\\)\\n\\(.*\\)/\\2\\n\\1/}" "$1"
}
sed -i 's/float reviewMA = 1.5f; int32_t reviewMB = 7;/int32_t reviewMB = 7; float reviewMA = 1.5f;/' "$hero"
refused "the macro's members in the other order" Hero
sed -i 's/int32_t reviewMB = 7; float reviewMA = 1.5f;/float reviewMA = 1.5f; int32_t reviewMB = 7;/' "$hero"
swap_lines "$src/objects/reviewMembers.kst" "float reviewIA"
refused "the included members in the other order" Hero
swap_lines "$src/objects/reviewMembers.kst" "int32_t reviewIB"
swap_lines "$src/objects/reviewIncS.kst" "  float reviewSA"
refused "the indented include's struct in the other order" ReviewIncS
swap_lines "$src/objects/reviewIncS.kst" "  int32_t reviewSB"
# An object class that grew is named as well.
sed -i 's/^  float airTime = 1.0f;$/&\n  double reviewGrown[4] = {};/' "$hero"
refused "a member added to the hero" Hero
sed -i '/^  double reviewGrown\[4\] = {};$/d' "$hero"
n=$(wait_after "=== rebuilding entling DLL" "$k" 10) || fail "no rebuild after the members were put back"
k=$(wait_after "entling reload ok" "$n" 300) || fail "the members put back were not swapped in"
check "the members put back swap in" true

# 2. A header of the program saved while the game runs: never swapped in.
swap_lines "$dyn" "  int num = 0;"
check "the program header's members were swapped" bash -c "grep -A1 -F 'int cap = 0;' '$dyn' | grep -qF 'int num = 0;'"
n=$(wait_after "=== rebuilding entling DLL" "$k" 10) || fail "saving a program header started no build"
f=$(wait_after "the program's own sources changed: rebuild the game (./play) and restart" "$n" 600) ||
  fail "a library built against a changed program header was not refused"
check "the refusal names the type and its header" bash -c "tail -n +$f '$out' | head -n 3 |
  grep -F \"the program's own sources changed\" | grep -qE 'DynArray<.*engine/cont/dynArray\\.h'"
sleep 2.5
check "nothing was swapped" bash -c "! tail -n +$n '$out' | grep -qF 'entling reload'"
check "the game runs on" kill -0 "$pid"
stop_game "the game exits cleanly after the refusal"

# 3. That library as entling.dll, the header still changed: never taken. The start-up builds, and
# stops with the message, never running the library.
[ -f "$tmp/bin/entling_new.dll" ] || fail "the refused build is not waiting"
mv -f "$tmp/bin/entling_new.dll" "$tmp/bin/entling.dll"
start_game
wait "$pid"
rc=$?
pid=""
check "the start stops" [ $rc -ne 0 ]
check "the start-up refuses the library" grep -qF "=== entling.dll can't be used: the program's own sources changed" "$out"
check "and says why it stops" bash -c "grep -v '===' '$out' | grep -qF \"the program's own sources changed: rebuild the game (./play) and restart\""
check "the library's code never ran" bash -c "! grep -qF 'entling bound: ' '$out'"

# 4. The header put back, with its older time: the start-up rebuilds the library, the game starts.
cp -p "$tmp/dynArray.h.good" "$dyn"
start_game
wait_after "total start-up time" 0 900 >/dev/null || fail "the game did not start with the header put back"
check "the library is rebuilt at start-up" grep -qF "entling.dll rebuilt from the present sources" "$out"
stop_game "the game exits cleanly with the header put back"

# 5. The indented include's header is recorded; edited while the game is stopped, it is built at the
# next start.
check "the library records the header of the indented include" grep -qF "objects/reviewIncS.kst" "$tmp/bin/entling.dll"
sed -i 's/^  int32_t reviewSB = 7;$/&\n  int32_t reviewSC = 11;/' "$src/objects/reviewIncS.kst"
start_game
wait_after "total start-up time" 0 600 >/dev/null || fail "the game did not start after the header's edit"
check "the header edited while the game was stopped is built at start-up" \
  grep -qF "entling.dll rebuilt from the present sources" "$out"
check "the edit is in the library" grep -qF reviewSC "$tmp/bin/entling.dll"
stop_game "the game exits cleanly at the end"
[ $fails -eq 0 ] || { echo "--- output:"; tail -n 60 "$out"; echo "$fails check(s) failed"; exit 1; }
