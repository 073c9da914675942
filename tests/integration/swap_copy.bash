# Shared by the scripts that edit the actor library's sources while the real game runs. The caller
# sets `game` (the game's path) and sources this: a copy of the program folder and of the library's
# sources side by side as $tmp/bin and $tmp/entling (times kept: the library stays newer than its
# sources, as the build left them), so no file of the repository changes; a rebuild tree of its own;
# the game's output in $out (the caller starts the game and sets $pid); counted checks and a wait
# for the game's lines. At the end the game, and whatever a build left running, are ended.
prog_src=$(dirname "$game")
. "$prog_src/entling_build.cfg"
tmp=$(mktemp -d)
pid=""
export ENTLING_REBUILD_DIR=$tmp/rebuild  # the rebuild's own build tree stays in here
# The processes whose folder is in the rebuild's tree: a build's tool and compilers.
processes_in_tree() {
  find /proc/[0-9]*/cwd -maxdepth 0 -lname "$ENTLING_REBUILD_DIR*" 2>/dev/null | cut -d/ -f3
}
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  local left
  left=$(processes_in_tree)
  [ -n "$left" ] && kill -KILL $left 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

cp -rp "$prog_src" "$tmp/bin"
rm -f "$tmp/bin/entling_new.dll"
cp -rp "$ASCENDA_SOURCE_ROOT/entling" "$tmp/entling"
cp -p "$game" "$tmp/bin/game"
out=$tmp/out.txt
fails=0
check() {  # description, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fails=$((fails + 1)); fi
}
# Waits until the text (after -E: the pattern) appears in the output after line $2; prints its
# line number. Fails at once when the game has ended.
wait_after() {  # [-E] text, line, seconds
  local i n how=-F
  [ "$1" = -E ] && { how=-E; shift; }
  for ((i = 0; i < $3 * 10; i++)); do
    n=$(tail -n +$(($2 + 1)) "$out" | grep -n $how -m1 -- "$1" | cut -d: -f1)
    [ -n "$n" ] && { echo $(($2 + n)); return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# Ends the game as a player's system would (SIGTERM); with a description, checks that it exits
# cleanly.
stop_game() {  # [what the check says]
  kill -TERM "$pid"
  wait "$pid"
  local rc=$?
  pid=""
  [ $# -eq 0 ] || check "$1" [ $rc -eq 0 ]
}
# After an edit that changes a class's layout: the build that follows line $k is refused naming the
# class, nothing is swapped in and the game runs on; $k moves to the refusal's line.
refused() {  # what was edited, the class named
  local n f
  n=$(wait_after "=== rebuilding entling DLL" "$k" 10) || fail "no rebuild after $1"
  f=$(wait_after "entling classes changed, need restart" "$n" 300) || fail "$1 was not refused"
  check "$1: the changed class is named" bash -c "tail -n +$n '$out' | grep -qF 'the layout of $2 changed'"
  sleep 2.5
  check "$1: nothing was swapped" bash -c "! tail -n +$n '$out' | grep -qF 'entling reload'"
  check "$1: the game runs on" kill -0 "$pid"
  k=$f
}
# Stops the script with the game's last lines.
fail() { echo "FAIL: $*"; echo "--- output:"; grep -n "" "$out" | grep -v "^[0-9]*:--" | tail -n 40; exit 1; }
# Edits that change what every class answers to className() (a suffix to every name) show which
# library the live objects answer from: they report their classes after every bind.
name_files=$(grep -rlF 'return #Class;' "$tmp/entling" --include='*.kst')
suffix_class_names() {  # from (a sed pattern), to
  local file
  for file in $name_files; do sed -i "s/return #Class$1;/return #Class \"$2\";/" "$file"; done
}
# A bind's line of live objects without the names' suffix.
others() { sed -E "s/.*entling bound: //; s/$1 / /g" <<<"$2"; }
# The rebuild's tree built beforehand with a stand-in for the build's C++ compiler, as the main build
# prepares its own: the script's body (sh) runs in place of the compiler, "$real" being the real one
# and "$tmp" this copy's folder; the copied configuration names it.
prepare_tree_with_compiler() {  # body
  { echo '#!/bin/sh'; echo "real='$ASCENDA_CXX'"; echo "tmp='$tmp'"; printf '%s\n' "$1"; } >"$tmp/cxx"
  chmod +x "$tmp/cxx"
  sed -i "s|^ASCENDA_CXX=.*|ASCENDA_CXX='$tmp/cxx'|" "$tmp/bin/entling_build.cfg"
  (cd "$tmp/entling" && ASCENDA_PROGRAM_DIR=$tmp/bin/ ENTLING_REBUILD_PREPARE=1 sh rebuild_dll.bat >"$tmp/prepare.txt" 2>&1) ||
    { cat "$tmp/prepare.txt"; echo "FAIL: the rebuild's tree was not prepared"; exit 1; }
}
# Starts the game on the copy; its output goes to $out, emptied first (the started job opens it in
# its own time, and a wait must not find the last run's lines there).
start_game() {
  : >"$out"
  APPDATA=$tmp/appdata SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASCENDA_NO_MESSAGE_BOX=1 \
    "$tmp/bin/game" -win -360 >"$out" 2>&1 &
  pid=$!
}
