#!/usr/bin/env bash
# The real game telling a slow library build from a hung one by the work its processes do, not by
# how long it runs. In a copy of the program folder and of the library's sources (no file of the
# repository changes): a module whose compiler works for over half a minute (longer than a build
# once counted as hung) is not stopped by a save of another module made meanwhile, and both edits
# arrive; then, right after that long build, a compiler that waits for ever on a FIFO makes no
# progress, and the fix saved a few seconds later ends that build at once.
#   entling_reload_slow_build.sh <path of the game>
set -uo pipefail
game=$1
. "$(dirname "$0")/swap_copy.bash"

# While "slow" is there, the compiler of the bonus module works 36 s before it compiles.
prepare_tree_with_compiler 'case "$*" in
*" -c "*/bonusCode.kst.cpp)
  if [ -e "$tmp/slow" ]; then
    end=$(($(date +%s) + 36))
    while [ "$(date +%s)" -lt "$end" ]; do :; done
  fi ;;
esac
exec "$real" "$@"'
slow_module=$tmp/entling/objects/bonusCode.kst
other_module=$tmp/entling/objects/bulletCode.kst
cp -p "$slow_module" "$tmp/slow_module.kst"
start_game
start=$(wait_after "total start-up time" 0 60) || fail "the game did not start"

# 1. The slow edit, and 32 s into its build another module's.
: >"$tmp/slow"
printf '\nconst char* review_slow_mark() { return "ReviewSlowMark"; }\n' >>"$slow_module"
n=$(wait_after "=== rebuilding entling DLL" "$start" 10) || fail "no rebuild after the slow edit"
sleep 32
printf '\nconst char* review_other_mark() { return "ReviewOtherMark"; }\n' >>"$other_module"
d=$(wait_after -E "=== DLL rebuild done in |!!! DLL rebuild stopped" "$n" 120) || fail "the slow build did not end"
check "the slow build that works is not stopped by the other save" \
  bash -c "sed -n '${d}p' '$out' | grep -qF '=== DLL rebuild done in '"
# A build that a save overtook is not swapped in: the next one, with both edits, is.
k=$(wait_after "entling reload ok" "$d" 120) || fail "the edits were not swapped in"
check "both edits reached entling.dll" bash -c "grep -qF ReviewSlowMark '$tmp/bin/entling.dll' &&
  grep -qF ReviewOtherMark '$tmp/bin/entling.dll'"

# 2. Right after that long build, a compiler that hangs: the fix, saved once it has made no
# progress for a few seconds, ends it at once rather than minutes later.
rm -f "$tmp/slow"
mkfifo "$tmp/never_written"
printf '#include "%s"\n' "$tmp/never_written" >>"$slow_module"
n=$(wait_after "=== rebuilding entling DLL" "$k" 10) || fail "no rebuild after the hanging edit"
for ((i = 0; i < 600 && $(processes_in_tree | wc -l) == 0; i++)); do sleep 0.1; done
sleep 6
[ -n "$(processes_in_tree)" ] || fail "the compiler did not hang"
cp "$tmp/slow_module.kst" "$slow_module"
s=$(wait_after "a newer edit starts a new build" "$n" 60) || fail "the hung build was not ended by the fix"
k=$(wait_after "entling reload ok" "$s" 120) || fail "the fix was not swapped in"
check "the game runs on" kill -0 "$pid"
stop_game "the game exits cleanly"
[ $fails -eq 0 ] || { echo "--- output:"; tail -n 60 "$out"; echo "$fails check(s) failed"; exit 1; }
