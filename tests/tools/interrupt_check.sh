# Ctrl+C and SIGTERM end each long-running tool at once, in the middle of its work: it says
# "<tool>: interrupted" once, exits with 128 plus the signal's number and leaves no process behind.
# Each tool runs in a process group of its own, which gets the signal as a terminal's Ctrl+C
# (SIGINT) or `timeout` (SIGTERM) sends it, or the tool alone gets SIGTERM as `kill` sends it, once
# the tool is at work (its handler is set, and a line it writes once the work has started is out).
# Every wait is bounded: a tool that runs on fails its case and is killed.
#   interrupt_check.sh <folder of the tools> <program folder> <actor library> <world_drive>
set -u
TOOLS=$1 DATA=$2 LIB=$3 DRIVE=$4
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ascenda_interrupt_XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

# tool | a line its output holds once it is at work (empty: its handler alone) | its arguments
cases=(
  "$TOOLS/gui_bench|init d3d ok|$LIB|100000000"
  "$TOOLS/render_bench|init d3d ok|100000000"
  "$TOOLS/draw_bench|init d3d ok|$DATA|100000000"
  "$TOOLS/scene_bench|init d3d ok|$DATA|100000000"
  "$TOOLS/leveltool||--data|$DATA|--sweep|100000000"
  "$TOOLS/entling_reload_bench|entling bound|--rounds|100000"
  "$DRIVE|^level 1 seed 0|--data|$DATA|--lib|$LIB|--player|1-9999|0-99999"
)

# True once the process catches SIGINT (bit 2 of the caught-signal mask).
catches_int() { local mask; mask=$(sed -n 's/^SigCgt:\s*//p' "/proc/$1/status" 2>/dev/null) && [ -n "$mask" ] && (((0x$mask & 2) != 0)); }

# wait_until SECONDS COMMAND...: polls the command until it holds; false when the time is up.
wait_until() {
  local tenths=$(($1 * 10))
  shift
  while ! "$@"; do
    tenths=$((tenths - 1))
    [ $tenths -gt 0 ] || return 1
    sleep 0.1
  done
}
# True once the process is the tool itself, leading its own group. Until the shell's job has run
# exec, the process is a copy of the script's shell, which catches SIGINT for a moment after the
# fork: a signal sent then reaches neither the tool nor a group, and the tool runs on unsignalled.
is_the_tool() {
  local stat
  [ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$tool_exe" ] && read -r -a stat <"/proc/$1/stat" 2>/dev/null &&
    [ "${stat[4]}" = "$1" ]
}
at_work() { is_the_tool "$1" && catches_int "$1" && { [ -z "$2" ] || grep -qE -- "$2" "$run.out" "$run.err"; }; }
gone() { ! kill -0 "$1" 2>/dev/null; }
at_work_or_gone() { at_work "$@" || gone "$1"; }
group_gone() { ! kill -0 -- "-$1" 2>/dev/null; }

for c in "${cases[@]}"; do
  IFS='|' read -r -a f <<<"$c"
  tool=${f[0]} marker=${f[1]}
  args=("${f[@]:2}")
  name=$(basename "$tool")
  tool_exe=$(readlink -f "$tool")
  if [ ! -x "$tool" ]; then
    echo "FAIL: $tool is not built"
    failures=$((failures + 1))
    continue
  fi
  # INT and TERM to the group, as a terminal and `timeout` send them; TERM to the tool alone, as
  # `kill <pid>` sends it: the processes the tool started end with it all the same.
  for how in INT TERM TERM.alone; do
    sig=${how%.alone}
    # What the tool says is kept beside its folders (its working and data folders), not in them.
    run="$scratch/$name.$how"
    mkdir -p "$run/cwd"
    # setsid makes the tool the leader of a group of its own (the shell would start it with
    # SIGINT ignored, as for any background job of a script: env puts the default back).
    (cd "$run/cwd" && exec setsid env --default-signal=INT,TERM -u APPDATA XDG_DATA_HOME="$run/data" \
      SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASCENDA_NO_MESSAGE_BOX=1 "$tool" "${args[@]}" \
      </dev/null >"$run.out" 2>"$run.err") &
    pid=$!
    problem=""
    if ! wait_until 300 at_work_or_gone "$pid" "$marker" || gone "$pid"; then
      problem="it was not at work within 300 s"
      gone "$pid" && problem="it ended before it was at work"
    else
      if [ "$how" = "$sig" ]; then kill -s "$sig" -- "-$pid"; else kill -s "$sig" "$pid"; fi
      if ! wait_until 60 gone "$pid"; then
        problem="it ran on for 60 s after SIG$how"
      fi
    fi
    # Only a tool that runs on is killed here: what it started must end by itself, checked below.
    [ -n "$problem" ] && kill -s KILL -- "-$pid" 2>/dev/null
    wait "$pid"
    code=$?
    want=$((128 + $(kill -l "$sig")))
    if [ -z "$problem" ] && [ $code -ne $want ]; then problem="it exited with $code, not $want"; fi
    said=$(grep -c "^$name: interrupted$" "$run.err")
    if [ -z "$problem" ] && [ "$said" -ne 1 ]; then problem="it said it was interrupted $said times, not once"; fi
    if [ -z "$problem" ] && ! wait_until 30 group_gone "$pid"; then problem="processes it started ran on"; fi
    kill -s KILL -- "-$pid" 2>/dev/null
    if [ -n "$problem" ]; then
      echo "FAIL: $name on SIG$how: $problem"
      echo "---- its standard error:"
      tail -n 15 "$run.err"
      failures=$((failures + 1))
    else
      echo "ok: $name ends on SIG$how (exit $code)"
    fi
  done
done
[ $failures -eq 0 ] && echo "passed" || echo "FAILED: $failures"
exit $((failures != 0))
