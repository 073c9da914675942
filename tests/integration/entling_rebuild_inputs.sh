#!/usr/bin/env bash
# What the actor library's rebuild watches while the game runs, beyond the modules' import lines,
# and what its build says about variables a swap does not keep. In a copy of the program folder and
# of the library's sources (bin/ and entling/ side by side, so no file of the repository changes):
# a build that failed because rebuild_dll.bat itself was broken runs again once the script is
# mended, and its edit reaches entling.dll; a header that a module reaches by #include alone (no
# import line) is built in, and saving it rebuilds and swaps; the build warns at a namespace-scope
# variable and at a static local of a module, naming file, line and variable, not at a const table,
# and the build still succeeds; the build's temporary files are new ones, whatever stood at their
# names.
#   entling_rebuild_inputs.sh <path of the game>
set -uo pipefail
game=$1
. "$(dirname "$0")/swap_copy.bash"
src=$tmp/entling

APPDATA=$tmp/appdata SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASCENDA_NO_MESSAGE_BOX=1 \
  "$tmp/bin/game" -win -360 >"$out" 2>&1 &
pid=$!
k=$(wait_after "total start-up time" 0 60) || fail "the game did not start"

# 1. The script broken on its second line: the edit fails, as it should. The script put back (its
# bytes as before): the edit is built and swapped, and reaches entling.dll on disk.
cp -p "$src/rebuild_dll.bat" "$tmp/rebuild_dll.bat.good"
sed -i '2i exit 3' "$src/rebuild_dll.bat"
printf '\nconst char* review_inputs_mark() { return "ReviewMarkOne"; }\n' >>"$src/objects/heroCode.kst"
n=$(wait_after "=== rebuilding entling DLL" "$k" 10) || fail "no rebuild after the edit"
f=$(wait_after "!!! failed to rebuild entling DLL (code 3)" "$n" 30) || fail "the broken script did not fail the build"
cp "$tmp/rebuild_dll.bat.good" "$src/rebuild_dll.bat"
n=$(wait_after "=== rebuilding entling DLL" "$f" 20) || fail "no build within 20 s of the script being mended"
k=$(wait_after "entling reload ok" "$n" 600) || fail "the mended script's build was not swapped in"
check "the edit reached entling.dll on disk" grep -qF ReviewMarkOne "$tmp/bin/entling.dll"

# 2. A header reached by #include alone, and variables a swap restarts: built in, with warnings.
cat >"$src/objects/reviewShared.kst" <<'KST'
// A header of the hero's code file that no import line names.
inline const char* review_shared_mark() { return "ReviewSharedOne"; }
KST
cat >>"$src/objects/heroCode.kst" <<'KST'
#include "objects/reviewShared.kst"
const char* review_shared_use() { return review_shared_mark(); }
static int review_counter;
static const int review_table[] = {2, 3, 5, 7};
int review_tick(int i) {
  static int n;
  review_counter += i;
  return ++n + review_counter + review_table[i & 3];
}
KST
line_counter=$(grep -n '^static int review_counter;$' "$src/objects/heroCode.kst" | cut -d: -f1)
line_n=$(grep -n '^  static int n;$' "$src/objects/heroCode.kst" | cut -d: -f1)
n=$(wait_after "=== rebuilding entling DLL" "$k" 10) || fail "no rebuild after the header was included"
k=$(wait_after "entling reload ok" "$n" 300) || fail "the build with the header was not swapped in"
check "the header's code is built in" grep -qF ReviewSharedOne "$tmp/bin/entling.dll"
check "a namespace-scope variable is warned at, with its file and line" bash -c "tail -n +$n '$out' |
  grep -qF \"objects/heroCode.kst:$line_counter: warning: namespace-scope variable 'review_counter'\""
check "a static local variable is warned at, with its file and line" bash -c "tail -n +$n '$out' |
  grep -qF \"objects/heroCode.kst:$line_n: warning: static local variable 'review_tick::n'\""
check "a const table is not" bash -c "! tail -n +$n '$out' | grep -qF review_table"

# 3. The header saved while the game runs: rebuilt and swapped. The build's temporary files are
# new ones: a link left at the library's temporary name is not written through, a FIFO at the
# input list's is not waited on (a build that waits fails the wait below rather than hanging).
echo "the user's own text" >"$tmp/victim.txt"
ln -s "$tmp/victim.txt" "$tmp/bin/entling_new.dll.tmp"
mkfifo "$tmp/bin/entling_build_inputs.txt.tmp"
sed -i 's/ReviewSharedOne/ReviewSharedTwo/' "$src/objects/reviewShared.kst"
n=$(wait_after "=== rebuilding entling DLL" "$k" 10) || fail "saving the header started no build"
k=$(wait_after "entling reload ok" "$n" 300) || fail "the header's edit was not swapped in"
check "the header's edit reached entling.dll" grep -qF ReviewSharedTwo "$tmp/bin/entling.dll"
check "a link at the build's temporary name was not written through" \
  bash -c "[ \"\$(cat '$tmp/victim.txt')\" = \"the user's own text\" ]"
check "the input list is a file again" [ -f "$tmp/bin/entling_build_inputs.txt" ]
check "the game runs on" kill -0 "$pid"
stop_game "the game exits cleanly"
[ $fails -eq 0 ] || { echo "--- output:"; tail -n 60 "$out"; echo "$fails check(s) failed"; exit 1; }
