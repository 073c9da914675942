# A display that is set but cannot be opened stops the game (exit 100) with one message naming the
# display and why: no X server at that number, a Wayland socket that is not there, a real X server
# (Xvfb) that refuses the connection without credentials or with the wrong ones. The same server
# with the right credentials gets the game's window, and so does every authority file an X client
# opens it with. A server that stalls (it never answers, grants and then stalls, or answers a byte
# at a time), and an authority file the X library would read for good, stop the start within the
# check's one time limit, naming the display; when the other display answers the game opens that
# one. Text from outside (a display's name, a server's refusal) is quoted and escaped as the log
# quotes arguments. SDL_VIDEODRIVER naming a driver is taken as asked whatever the display. Without
# any display the message is said once too.
set -u
GAME=$1
. "$(dirname "$0")/common.bash"
export ASCENDA_NO_MESSAGE_BOX=1 SDL_AUDIODRIVER=dummy
tmp=$APPDATA/display
mkdir -p "$tmp"
xvfb_pid=""
game_pid=""
fake_pids=()
cleanup() {
  [ -n "$game_pid" ] && kill -KILL "$game_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  for p in "${fake_pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$APPDATA"
}
trap cleanup EXIT

# The fake servers, each on an X display number it holds for this run (or a socket of its own):
# two runs on one machine never share one. Each says its number once it listens; one that does not
# fails the test, saying so.
fake() {  # variable for the display number, mode, address[, text]
  local ready=$tmp/ready-$2
  python3 "$(dirname "$0")/fake_display.py" "$2" "$3" "$ready" "${4:-}" 2>"$ready.err" &
  fake_pids+=($!)
  if ! wait_until_ready "$ready" "${fake_pids[-1]}"; then
    echo "FAIL: the fake display server '$2' did not start: $(cat "$ready.err")"
    exit 1
  fi
  printf -v "$1" '%s' "$(head -n 1 "$ready")"
  echo "ok: the fake display server '$2' is up (${!1})"
}
fake free_display x-none x
fake silent_x x-silent x
fake stalled_x x-grant-stall x
fake drip_x x-drip x
escapes=$'\e[2J\e]0;owned\a\nERROR: forged line'
fake refusing_x x-refuse x "$escapes"
fake wayland_up wl-silent "$tmp/ascenda-silent"
mkfifo "$tmp/fifo"

# A real X server that lets in only the holders of its cookie (the server takes every cookie of its
# file, whatever display the entry names; a client picks the entry of the display it opens). It
# listens on TCP too, for a display named by this machine's address.
cookie=$(mcookie)
xauth -q -f "$tmp/server" add :0 . "$cookie" 2>/dev/null
Xvfb -displayfd 3 -auth "$tmp/server" -listen tcp -noreset -screen 0 1280x720x24 3>"$tmp/number" \
  >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
check "Xvfb started" wait_until_ready "$tmp/number" "$xvfb_pid"
xn=$(head -n 1 "$tmp/number")
xauth -q -f "$tmp/right" add ":$xn" . "$cookie" 2>/dev/null
xauth -q -f "$tmp/wrong" add ":$xn" . "$(mcookie)" 2>/dev/null

# Authority files written entry by entry, as the X library reads them: family, address, display
# number, name, data ("host" is this machine's name, "cookie" the server's cookie).
authority() {  # file, then entries of family:address:number:name
  python3 - "$cookie" "$@" <<'PY'
import os, socket, struct, sys
cookie, path = bytes.fromhex(sys.argv[1]), sys.argv[2]
def field(b):
    return struct.pack(">H", len(b)) + b
with open(path, "wb") as f:
    for entry in sys.argv[3:]:
        family, address, number, name = entry.split(":")
        address = socket.gethostname().encode() if address == "host" else socket.inet_aton(address)
        data = cookie if name == "MIT-MAGIC-COOKIE-1" else os.urandom(16)
        f.write(struct.pack(">H", int(family)) + field(address) + field(number.encode()) + field(name.encode()) +
                field(data))
PY
}
authority "$tmp/any-number" "256:host::MIT-MAGIC-COOKIE-1"
authority "$tmp/unknown-first" "256:host:$xn:ASCENDA-UNKNOWN-1" "256:host:$xn:MIT-MAGIC-COOKIE-1"
# This machine's address other than the loopback one (for which the X library looks up the host's
# name instead).
ip=$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -E '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$' | grep -v '^127\.' | head -n 1)
[ -n "$ip" ] && authority "$tmp/internet" "0:$ip:$xn:MIT-MAGIC-COOKIE-1"

# Runs the game with only these display variables; its output, both streams in one, in out.txt. A
# start that hangs ends by the timeout (exit 124, or 137 when it must be killed) and fails.
run_with() {  # variables...
  env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY "$@" timeout -k 5 30 "$GAME" -win \
    >"$tmp/out.txt" 2>&1 </dev/null
}
said_once() { [ "$(grep -cF -- "$1" "$tmp/out.txt")" -eq 1 ]; }
# Nothing from outside reached the terminal or the log as it came: no escape or bell byte, no line
# of its own.
nothing_raw() { ! grep -q $'[\e\a]' "$1" && ! grep -q "^ERROR: forged" "$1"; }
not_said() { ! grep -qF -- "$1" "$tmp/out.txt"; }
shown='\x1B[2J\x1B]0;owned\x07\x0AERROR: forged line'

# variables (a tab between two) | what the message must say | ...
T=$'\t'
cases=(
  "|there is no display: neither DISPLAY nor WAYLAND_DISPLAY is set"
  "DISPLAY=:$free_display|DISPLAY=':$free_display': no X server answers at /tmp/.X11-unix/X$free_display (No such file or directory)"
  "WAYLAND_DISPLAY=ascenda-no-socket${T}XDG_RUNTIME_DIR=$tmp|WAYLAND_DISPLAY='ascenda-no-socket': no Wayland compositor answers at '$tmp/ascenda-no-socket'"
  "DISPLAY=:$xn${T}XAUTHORITY=/dev/null|DISPLAY=':$xn': the X server at /tmp/.X11-unix/X$xn refused the connection: 'Authorization required"
  "DISPLAY=:$xn${T}XAUTHORITY=$tmp/wrong|DISPLAY=':$xn': the X server at /tmp/.X11-unix/X$xn refused the connection: 'Invalid MIT-MAGIC-COOKIE-1"
  # Servers that stall, and authority files that never end: one time limit for the whole check.
  "DISPLAY=:$silent_x|DISPLAY=':$silent_x': the X server at /tmp/.X11-unix/X$silent_x did not answer within 5 s"
  "DISPLAY=:$stalled_x|DISPLAY=':$stalled_x': the X server at /tmp/.X11-unix/X$stalled_x did not answer within 5 s"
  "DISPLAY=:$drip_x|DISPLAY=':$drip_x': the X server at /tmp/.X11-unix/X$drip_x did not answer within 5 s"
  "WAYLAND_DISPLAY=ascenda-silent${T}XDG_RUNTIME_DIR=$tmp|WAYLAND_DISPLAY='ascenda-silent': the Wayland compositor at '$tmp/ascenda-silent' did not answer within 5 s"
  "DISPLAY=:$xn${T}XAUTHORITY=$tmp/fifo|DISPLAY=':$xn': the X authority file '$tmp/fifo' is not a regular file"
  "DISPLAY=:$xn${T}XAUTHORITY=/dev/zero|DISPLAY=':$xn': the X authority file '/dev/zero' is not a regular file"
  "DISPLAY=:$xn${T}XAUTHORITY=/dev/urandom|DISPLAY=':$xn': the X authority file '/dev/urandom' is not a regular file"
  "DISPLAY=:$stalled_x${T}WAYLAND_DISPLAY=ascenda-no-socket${T}XDG_RUNTIME_DIR=$tmp|DISPLAY=':$stalled_x': the X server at /tmp/.X11-unix/X$stalled_x did not answer within 5 s|WAYLAND_DISPLAY='ascenda-no-socket': no Wayland compositor answers at '$tmp/ascenda-no-socket'"
  # Text from outside, quoted and escaped.
  "DISPLAY=:$refusing_x|DISPLAY=':$refusing_x': the X server at /tmp/.X11-unix/X$refusing_x refused the connection: '$shown'"
  "DISPLAY=$escapes:0|DISPLAY='$shown:0': "
  "WAYLAND_DISPLAY=$escapes${T}XDG_RUNTIME_DIR=$tmp|WAYLAND_DISPLAY='$shown': no Wayland compositor answers at '$tmp/$shown'"
)
for c in "${cases[@]}"; do
  IFS=$T read -d '' -ra vars <<<"${c%%|*}"
  vars[-1]=${vars[-1]%$'\n'}  # the here-string's own line end
  [ -z "${vars[*]}" ] && vars=()
  IFS='|' read -d '' -ra wants <<<"${c#*|}"
  wants[-1]=${wants[-1]%$'\n'}
  what=$(printf '%q ' "${vars[@]}")
  run_with "${vars[@]}"
  rc=$?
  check "[$what] stops with exit 100" [ $rc -eq 100 ]
  for want in "${wants[@]}"; do check "[$what] says once: $want" said_once "$want"; done
  check "[$what] says what to set" has_line "$tmp/out.txt" "SDL_VIDEODRIVER=offscreen to run without a window"
  check "[$what] the log has it" has_line "$APPDATA/ASCENDA/log.txt" "ERROR: can't start the window system: "
  check "[$what] nothing raw on the terminal" nothing_raw "$tmp/out.txt"
  check "[$what] nothing raw in the log" nothing_raw "$APPDATA/ASCENDA/log.txt"
  check "[$what] a silent server is not said to have closed" not_said "closed the connection"
  [ $rc -eq 100 ] || { echo "---- its output:"; head -n 20 "$tmp/out.txt"; }
done

# Ends the game with SIGTERM; its exit code. A game that does not end is killed (exit 137).
stop_game() {
  kill -TERM "$game_pid"
  for _ in $(seq 200); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$game_pid" 2>/dev/null
  wait "$game_pid"
  local rc=$?
  game_pid=""
  return $rc
}
window_shown() {
  env DISPLAY=":$xn" XAUTHORITY="$tmp/right" timeout 20 xdotool search --sync --name "ASCENDA! 0.11" >/dev/null
}
# An X client (xdotool) opens the display with this authority file.
x_client_opens() {  # display, authority file
  env -u WAYLAND_DISPLAY DISPLAY="$1" XAUTHORITY="$2" timeout 20 xdotool getdisplaygeometry >/dev/null
}
# Started, shown and stopped: the game's window on the server, then SIGTERM ends it normally.
start_and_stop() {  # what the run is, then the variables
  local what=$1
  shift
  # Emptied before the start: the started job opens the file in its own time, and the first look
  # must not find the last run's line there.
  : >"$tmp/out.txt"
  env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY "$@" "$GAME" -win -360 >"$tmp/out.txt" 2>&1 </dev/null &
  game_pid=$!
  check "[$what] starts" wait_for_line "$tmp/out.txt" "free video memory:" 60
  check "[$what] its window is on the X server" window_shown
  stop_game
  check "[$what] SIGTERM ends it normally" [ $? -eq 0 ]
}
# Every authority file an X client opens the server with (checked with one) opens it for the game.
# what | DISPLAY | XAUTHORITY
opens=(
  "the right credentials|:$xn|$tmp/right"
  "an entry for any display number|:$xn|$tmp/any-number"
  "an entry of an unknown kind before the cookie|:$xn|$tmp/unknown-first"
  # Over TCP to the loopback address the X library offers this host's own entry, as for ":N".
  "a TCP display on the loopback address|127.0.0.1:$xn|$tmp/right"
)
if [ -n "$ip" ]; then opens+=("an entry for the address of a TCP display|$ip:$xn|$tmp/internet")
else echo "note: this machine has no address but the loopback one: the TCP display is not tried"; fi
for o in "${opens[@]}"; do
  IFS='|' read -r what display auth <<<"$o"
  check "[$what] an X client opens it" x_client_opens "$display" "$auth"
  start_and_stop "$what" DISPLAY="$display" XAUTHORITY="$auth"
done
# A Wayland socket that stalls beside an X server that answers: the game opens the X display.
start_and_stop "a stalled Wayland beside X" DISPLAY=":$xn" XAUTHORITY="$tmp/right" WAYLAND_DISPLAY=ascenda-silent \
  XDG_RUNTIME_DIR="$tmp"

# A driver named that has no OpenGL: the window cannot be made, and the final error says why, as
# the terminal and the message box show it (the window system's own line does not reach them).
run_with SDL_VIDEODRIVER=dummy
check "[a driver without OpenGL] stops with exit 100" [ $? -eq 100 ]
check "[a driver without OpenGL] the final error says why" \
  has_line "$APPDATA/ASCENDA/log.txt" "ERROR: can't create the main window: OpenGL support is"
check "[a driver without OpenGL] and so does the terminal" said_once "can't create the main window: OpenGL support is"
# An OpenGL that cannot give the version the game asks for: the device cannot be made, and the
# final error says why.
run_with SDL_VIDEODRIVER=offscreen MESA_GL_VERSION_OVERRIDE=3.0
check "[an OpenGL too old] stops with exit 100" [ $? -eq 100 ]
check "[an OpenGL too old] the final error says why" \
  has_line "$APPDATA/ASCENDA/log.txt" "ERROR: can't initialize Direct3D: the graphics device cannot be made: Could not create EGL context"

: >"$tmp/out.txt"
env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY DISPLAY=":$free_display" SDL_VIDEODRIVER=offscreen \
  "$GAME" -win -360 >"$tmp/out.txt" 2>&1 </dev/null &
game_pid=$!
check "[a driver named] starts" wait_for_line "$tmp/out.txt" "free video memory:" 60
stop_game
check "[a driver named] SIGTERM ends it normally" [ $? -eq 0 ]
finish
