#!/usr/bin/env bash
# The sanitizer build's live swap: the real game, built with AddressSanitizer and
# UndefinedBehaviorSanitizer, rebuilds its actor library after two code edits and swaps it in twice
# while a level runs. In a copy of the program folder and of the library's sources, side by side as
# bin/ and entling/: after each swap the same live objects answer with the new code, the game keeps
# running frames (the second swap is polled between them), and at the end it exits cleanly with no
# report of either sanitizer, leaks at exit included.
#   entling_swap_sanitized.sh <path of the game> <keep_system_libraries.so>
set -uo pipefail
game=$1
keep_libraries=$2
. "$(dirname "$0")/swap_copy.bash"
# What either sanitizer prints when it finds something.
reports="runtime error:|ERROR: (Address|Leak)Sanitizer|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer"
fail() {
  echo "FAIL: $*"
  echo "--- output:"
  grep -n "" "$out" | grep -vE "^[0-9]+:(--|\[[0-9]+/[0-9]+\])" | tail -n 60
  exit 1
}

[ -n "$name_files" ] || fail "no source defines className() as 'return #Class;'"

# Every report stops the game at once, with its stack; leaks are reported at exit, where the
# system's libraries that the game unloads are kept mapped (see keep_system_libraries.c). The
# sanitizer's own runtime, when it is a library, comes first.
asan_runtime=$(ldd "$game" | awk '$1 ~ /^libasan/ { print $3 }')
LD_PRELOAD="${asan_runtime:+$asan_runtime }$keep_libraries" \
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:halt_on_error=1 \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1 \
  APPDATA=$tmp/appdata SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASCENDA_NO_MESSAGE_BOX=1 \
  "$tmp/bin/game" -win -360 >"$out" 2>&1 &
pid=$!
k=$(wait_after "total start-up time" 0 120) || fail "the game did not start"

objects="" last=""
for name in Two Three; do
  suffix_class_names "${last:+ \"$last\"}" "$name"
  n=$(wait_after "=== rebuilding entling DLL" "$k" 10) || fail "no rebuild after the edit to $name"
  m=$(wait_after "=== DLL rebuild done in " "$n" 300) || fail "the rebuild to $name did not finish"
  k=$(wait_after "entling reload ok" "$m" 20) || fail "no swap after the rebuild to $name"
  bound=$(tail -n +"$m" "$out" | grep -F -m1 "entling bound: ")
  check "swap to $name: the live objects answer with the new code" \
    grep -qE "^[^,]*: Hero$name 1, BaseEnemy$name [0-9]+" <<<"$bound"
  if [ -n "$last" ]; then
    check "swap to $name: the same objects live on" [ "$(others "$name" "$bound")" = "$objects" ]
  fi
  objects=$(others "$name" "$bound")
  last=$name
done
check "the game runs on after the swaps" kill -0 "$pid"
stop_game "the game exits cleanly after the swaps"
check "the library is unloaded at shutdown" grep -qF "closed scene" "$out"
check "neither sanitizer reported anything" bash -c "! grep -qE '$reports' '$out'"
[ $fails -eq 0 ] || fail "$fails check(s) failed"
echo "sanitized live swap: ok"
