# The world the tests run in (tests/sandbox.cmake sets it for every test):
#   test_sandbox.sh plant <sandbox>   makes it anew, before the first test: a fake user's three data
#                                     folders, each holding a player's logs and settings, an empty
#                                     temporary folder and a folder for the tests' own data folders
#   test_sandbox.sh check <sandbox>   after the last test: fails when a planted file or folder was
#                                     made, changed, renamed or removed (a log rotated by a test) or
#                                     when anything is left in the temporary folder, naming each;
#                                     then removes the sandbox
# The sandbox belongs to the ctest run that planted it (the parent of both): a second run in the
# same build tree while one goes on is refused, as the two would share it, and its check leaves the
# other run's sandbox alone.
set -u
mode=$1 root=$2
run=$PPID
owner() { cat "$root/owner" 2>/dev/null; }
planted=(user/home/.local/share/ASCENDA user/xdg_data/ASCENDA user/appdata/ASCENDA)

# Every entry of the planted folders: its kind, mode, size, time of change and, for a file, its bytes.
snapshot() {
  (cd "$root" && find "${planted[@]}" -printf '%p %y %m %s %T@\n' | sort &&
    find "${planted[@]}" -type f -exec sha256sum {} + | sort -k 2)
}

case "$mode" in
  plant)
    other=$(owner)
    if [ -n "$other" ] && [ "$other" != "$run" ] && [ "$(cat "/proc/$other/comm" 2>/dev/null)" = ctest ]; then
      echo "FAIL: another ctest run (process $other) uses $root: run the tests of one build tree one run at a time"
      exit 1
    fi
    rm -rf "$root"
    mkdir -p "$root/tmp" "$root/data" || exit 1
    for d in "${planted[@]}"; do
      mkdir -p "$root/$d" || exit 1
      for n in "" 01 02 03 04; do echo "the player's log$n, kept" >"$root/$d/log$n.txt"; done
      printf 'screen_wd=1024\nscreen_ht=768\n' >"$root/$d/settings.cfg"
    done
    # Reachable by a user a test becomes (the temporary folder as /tmp is).
    chmod -R a+rX "$root" && chmod 1777 "$root/tmp" || exit 1
    # The fake user's runtime folder, private as a session's is.
    mkdir -m 700 "$root/user/runtime" || exit 1
    snapshot >"$root/planted.txt"
    echo "$run" >"$root/owner"
    echo "planted the player's data folders in $root/user"
    ;;
  check)
    if [ ! -f "$root/planted.txt" ] || [ "$(owner)" != "$run" ]; then
      echo "FAIL: this run did not plant the sandbox $root"
      exit 1
    fi
    fail=0
    if ! changes=$(diff "$root/planted.txt" <(snapshot)); then
      echo "FAIL: a test wrote to the player's data folder (< as planted, > as found):"
      echo "$changes" | head -n 40
      fail=1
    fi
    left=$(cd "$root/tmp" && find . -mindepth 1 -maxdepth 1 | sort)
    if [ -n "$left" ]; then
      echo "FAIL: tests left $(echo "$left" | wc -l) entries in the temporary folder:"
      echo "$left" | head -n 40
      fail=1
    fi
    rm -rf "$root"
    [ $fail -eq 0 ] && echo "ok: the player's data folders are as planted and no temporary file is left"
    exit $fail
    ;;
  *)
    echo "usage: test_sandbox.sh plant|check <sandbox folder>" >&2
    exit 2
    ;;
esac
