#!/usr/bin/env bash
# The real game's start-up build is a build like any other: what was saved while it ran is built
# next. In a copy of the program folder and of the library's sources (no file of the repository
# changes): a module edited while the game was not running is built at start-up; a second edit of
# it, saved once its compiler has read the first, reaches the library soon after the menu comes,
# with no other save.
#   entling_reload_startup_edit.sh <path of the game>
set -uo pipefail
game=$1
. "$(dirname "$0")/swap_copy.bash"

# While "hold" is there, a compiler that has compiled says so and waits for it to go (two minutes
# at most: the game ends only once its start-up build has, should this script fail meanwhile).
prepare_tree_with_compiler '"$real" "$@" || exit
if [ -e "$tmp/hold" ]; then
  : >"$tmp/compiled"
  i=0
  while [ -e "$tmp/hold" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done
fi'
module=$tmp/entling/objects/bonusCode.kst
printf '\nconst char* review_first_mark() { return "ReviewFirstMark"; }\n' >>"$module"
: >"$tmp/hold"
start_game
n=$(wait_after "=== rebuilding entling DLL" 0 60) || fail "no start-up build for the edit made before the start"
for ((i = 0; i < 1200; i++)); do [ -e "$tmp/compiled" ] && break; sleep 0.1; done
[ -e "$tmp/compiled" ] || fail "the start-up build compiled nothing"
printf '\nconst char* review_second_mark() { return "ReviewSecondMark"; }\n' >>"$module"
rm -f "$tmp/hold"
start=$(wait_after "total start-up time" "$n" 120) || fail "the game did not start"
check "the start-up build came first" bash -c "grep -qF 'entling.dll rebuilt from the present sources' '$out'"
k=$(wait_after "entling reload ok" "$start" 120) || fail "the edit saved during the start-up build was not built"
check "the second edit reached entling.dll" grep -qF ReviewSecondMark "$tmp/bin/entling.dll"
check "the first one stayed" grep -qF ReviewFirstMark "$tmp/bin/entling.dll"
check "the game runs on" kill -0 "$pid"
stop_game "the game exits cleanly"
[ $fails -eq 0 ] || { echo "--- output:"; tail -n 60 "$out"; echo "$fails check(s) failed"; exit 1; }
