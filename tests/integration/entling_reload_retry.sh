#!/usr/bin/env bash
# The real game trying a library build again when it failed for a reason outside the sources. In a
# copy of the program folder and of the library's sources (no file of the repository changes): the
# compiler is killed while it compiles an edit (as the kernel's memory killer does), and nothing
# is saved after: the build is tried again after a short pause, the reason on screen and in the
# log, and the edit is swapped in.
#   entling_reload_retry.sh <path of the game>
set -uo pipefail
game=$1
. "$(dirname "$0")/swap_copy.bash"

# The compiler's own front end, found first through -B, kills itself once "kill_next" is there.
mkdir -p "$tmp/killer"
printf '#!/bin/sh\nkill -KILL $$\n' >"$tmp/killer/cc1plus"
chmod +x "$tmp/killer/cc1plus"
prepare_tree_with_compiler 'if rm "$tmp/kill_next" 2>/dev/null; then exec "$real" -B"$tmp/killer/" "$@"; fi
exec "$real" "$@"'
start_game
start=$(wait_after "total start-up time" 0 60) || fail "the game did not start"

: >"$tmp/kill_next"
printf '\nconst char* review_retry_mark() { return "ReviewRetryMark"; }\n' >>"$tmp/entling/objects/bonusCode.kst"
n=$(wait_after "=== rebuilding entling DLL" "$start" 10) || fail "no rebuild after the edit"
f=$(wait_after "!!! failed to rebuild entling DLL (code " "$n" 180) || fail "the build with the killed compiler did not fail"
check "the log keeps the compiler's reason" \
  bash -c "sed -n '${f}p' '$out' | grep -qF 'Killed signal terminated program cc1plus'"
check "the log file too" grep -qF "Killed signal terminated program cc1plus" "$tmp/appdata/ASCENDA/log.txt"
check "the retry and its pause are announced" \
  bash -c "sed -n '$((f + 1))p' '$out' | grep -qE '^=== entling rebuild retrying in [0-9]+ s: .*Killed signal terminated program cc1plus'"
r=$(wait_after "=== retrying the entling DLL build" "$f" 30) || fail "the build was not tried again without a save"
k=$(wait_after "entling reload ok" "$r" 180) || fail "the build tried again was not swapped in"
check "the edit reached entling.dll" grep -qF ReviewRetryMark "$tmp/bin/entling.dll"
check "the game runs on" kill -0 "$pid"
stop_game "the game exits cleanly"
[ $fails -eq 0 ] || { echo "--- output:"; tail -n 60 "$out"; echo "$fails check(s) failed"; exit 1; }
