#!/usr/bin/env bash
# The real game stopping a library build that hangs, and judging a build by its exit code alone. In a
# copy of the program folder and of the library's sources (no file of the repository changes): a
# valid edit whose warning names a variable "error" builds and is swapped in; then a module
# includes a FIFO nobody writes, so its compiler hangs holding the rebuild's lock, and the fix,
# saved a few seconds later, ends that build once it has made no progress for a few seconds, every
# process of it, the compiler too: the next build gets the lock at once and is swapped in.
#   entling_reload_stopped_build.sh <path of the game>
set -uo pipefail
game=$1
. "$(dirname "$0")/swap_copy.bash"

# The rebuild's tree built beforehand, as the main build prepares its own: the live builds compile
# one module each.
(cd "$tmp/entling" && ASCENDA_PROGRAM_DIR=$tmp/bin/ ENTLING_REBUILD_PREPARE=1 sh rebuild_dll.bat >"$tmp/prepare.txt" 2>&1) ||
  { cat "$tmp/prepare.txt"; echo "FAIL: the rebuild's tree was not prepared"; exit 1; }
module=$tmp/entling/objects/bonusCode.kst
cp -p "$module" "$tmp/module.kst"
APPDATA=$tmp/appdata SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASCENDA_NO_MESSAGE_BOX=1 \
  "$tmp/bin/game" -win -360 >"$out" 2>&1 &
pid=$!
start=$(wait_after "total start-up time" 0 60) || fail "the game did not start"

# 1. A warning that names a variable "error" is no failure: the edit is swapped in.
printf 'int review_warning_value() {\n  int error = 0;\n  return 7;\n}\n' >>"$module"
n=$(wait_after "=== rebuilding entling DLL" "$start" 10) || fail "no rebuild after the edit with the warning"
e=$(wait_after "unused variable 'error'" "$n" 180) || fail "the compiler's warning was not echoed"
k=$(wait_after -E "=== DLL rebuild done in |!!! failed to rebuild entling DLL" "$n" 180) || fail "the build did not end"
check "the build with the warning is not failed" bash -c "sed -n '${k}p' '$out' | grep -qF '=== DLL rebuild done in '"
check "the build's own time is logged beside the time to the check" \
  bash -c "sed -n '${k}p' '$out' | grep -qE '^=== DLL rebuild done in [0-9]+ ms \(build [0-9]+ ms\)$'"
r=$(wait_after "entling reload ok" "$k" 10)
check "the build with the warning is swapped in" [ -n "$r" ]

# 2. The module's compiler then waits for ever on a FIFO; the fix follows once it has waited 4 s.
mkfifo "$tmp/never_written"
printf '#include "%s"\n' "$tmp/never_written" >>"$module"
n=$(wait_after "=== rebuilding entling DLL" "$k" 10) || fail "no rebuild after the edit"
for ((i = 0; i < 600 && $(processes_in_tree | wc -l) == 0; i++)); do sleep 0.1; done
sleep 4
[ -n "$(processes_in_tree)" ] || fail "the compiler did not hang"
cp "$tmp/module.kst" "$module"
s=$(wait_after "a newer edit starts a new build" "$n" 120) || fail "the hung build was not stopped by the fix"
check "the next build starts at once" bash -c "sed -n '$((s + 1)),$((s + 2))p' '$out' | grep -qF '=== rebuilding entling DLL'"
d=$(wait_after "=== DLL rebuild done in " "$s" 60) || fail "the build after the stopped one did not finish"
k=$(wait_after "entling reload ok" "$d" 10) || fail "the fix was not swapped in"
check "no process of the stopped build is left" [ -z "$(processes_in_tree)" ]
check "the game is still running" kill -0 "$pid"
stop_game "the game exits cleanly"
[ $fails -eq 0 ] || { echo "--- output:"; tail -n 60 "$out"; echo "$fails check(s) failed"; exit 1; }
