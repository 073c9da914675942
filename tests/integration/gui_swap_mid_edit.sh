#!/usr/bin/env bash
# A swap of the actor library while the player is in the middle of a screen, in the real game with
# real X input (xdotool under Xvfb) and real rebuilds: in copies of the program folder and of the
# library's sources, side by side as bin/ and entling/ (so no file of the repository changes), a
# save of any module is rebuilt and swapped in while the screen is open. The swap must keep what
# the player did there, as it keeps the live objects' members:
# - the upgrade screen (reached with the developer keys' Ctrl+F1): + on Health takes the points from
#   05 to 00; after the swap the points are still 00 and Health still picked;
# - the options opened from the pause menu, over a settings file with VSync and the developer tools
#   on: both unticked, a swap, Cancel: the settings file says vsync=1 devkeys=1 again and the
#   options open ticked;
# - the controls: the pointer over Jump's key box (which then waits for a key), a swap, Space: the
#   box still waits, and Space binds Jump.
# With ASCENDA_SWAP_SHOTS set, the screens after each swap are saved there as PNG files.
#   gui_swap_mid_edit.sh <path of the game>
set -u
GAME=$1
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/common.bash"
start_xvfb
. "$HERE/gui_probe.bash"
export ASCENDA_NO_MESSAGE_BOX=1 SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
export ASCENDA_GUI_PROBE=$APPDATA/probe.txt
P=$ASCENDA_GUI_PROBE
CFG=$APPDATA/ASCENDA/settings.cfg
OUT=$APPDATA/game.txt
SHOTS=${ASCENDA_SWAP_SHOTS:-}

# The copies, times kept: the library stays newer than its sources, as the build left them.
prog_src=$(dirname "$GAME")
. "$prog_src/entling_build.cfg"
work=$APPDATA/work
mkdir -p "$work"
cp -rp "$prog_src" "$work/bin"
rm -f "$work/bin/entling_new.dll"
cp -rp "$ASCENDA_SOURCE_ROOT/entling" "$work/entling"
cp -p "$GAME" "$work/bin/game"
# The rebuild's own tree, built before the game starts (as the main build does for its own), so
# that each save compiles one module while the player waits on the screen.
export ENTLING_REBUILD_DIR=$work/rebuild
if ! (cd "$work/entling" && ASCENDA_PROGRAM_DIR=$work/bin ENTLING_REBUILD_PREPARE=1 sh ./rebuild_dll.bat \
  >"$APPDATA/prepare.txt" 2>&1); then
  echo "FAIL: the rebuild tree could not be prepared"
  tail -n 30 "$APPDATA/prepare.txt"
  exit 1
fi

mkdir -p "$APPDATA/ASCENDA"
printf 'vsync=1\ndevkeys=1\n' >"$CFG"
"$work/bin/game" -win -360 >"$OUT" 2>&1 &
pid=$!

# A step the rest depends on: on failure the probe and the game's output are shown and the run stops.
must() {  # description, command...
  local before=$fails
  check "$@"
  [ $fails -eq $before ] && return 0
  echo "--- probe"; cat "$P" 2>/dev/null
  echo "--- game output"; tail -n 40 "$OUT" 2>/dev/null
  kill "$pid" 2>/dev/null
  finish
  exit 1
}
screen_is() { probe_wait "$P" "screen	$1" 30; }
mode_is() { probe_wait "$P" "mode	$1" "${2:-30}"; }
click() { probe_click "$P" "$w" "$@"; }
flags_of() { probe_line "$P" id "$1" | cut -f8; }
checked() { flags_of "$1" | grep -q c; }
text_of() { probe_line "$P" id "$1" | cut -f10; }
unchecked() { ! checked "$1"; }
hovered() { flags_of "$1" | grep -q h; }
jump_shows() { [ "$(text_of 2)" = "$1" ]; }
points_are() { [ "$(text_of points)" = "Upgrade points: $1" ]; }
# An upgrade row (its id is its index) shown as picked.
picked() { probe_line "$P" id "$1" | cut -f8 | grep -q c; }
cfg_has() { grep -qx -- "$1" "$CFG"; }
cfg_says() { cfg_has "vsync=$1" && cfg_has "devkeys=$2"; }
until_true() {  # seconds, command...
  local i=0 n=$(($1 * 10)); shift
  until "$@"; do
    [ $i -ge $n ] && return 1
    sleep 0.1; i=$((i + 1))
  done
}
reloads_past() { [ "$(grep -cF "entling reload ok" "$OUT")" -gt "$1" ]; }
# Saves a module (a comment added to a code file) and waits until its build is swapped in.
swaps=0
swap() {
  local before
  before=$(grep -cF "entling reload ok" "$OUT")
  swaps=$((swaps + 1))
  printf '// saved mid-edit %d\n' "$swaps" >>"$work/entling/objects/bonusCode.kst"
  until_true 180 reloads_past "$before"
}
# The game's own PrintScreen, its file kept under the name. A key press is input that the screen
# takes (the element under the pointer gets its hover): look before taking one.
shot() {  # name
  [ -n "$SHOTS" ] || return 0
  local log=$APPDATA/ASCENDA/log.txt before file
  before=$(grep -c "screenshot captured to" "$log")
  xdotool key Print
  until_true 20 shot_taken "$before"
  file=$(ls -t "$APPDATA"/ASCENDA/shots/shot*.png 2>/dev/null | head -n 1)
  mkdir -p "$SHOTS"
  [ -n "$file" ] && mv "$file" "$SHOTS/$1.png"
}
shot_taken() { [ "$(grep -c "screenshot captured to" "$APPDATA/ASCENDA/log.txt")" -gt "$1" ]; }
# The centre of the element with the id in the row that shows the text (the upgrade rows repeat
# their ids "add" and "remove").
in_row_of() {  # text, id
  local name
  name=$(probe_line "$P" text "$1")
  [ -n "$name" ] || return 0
  awk -F'\t' -v id="$2" -v y0="$(echo "$name" | cut -f4)" -v y1="$(echo "$name" | cut -f6)" '
    $1 == "el" && $9 == id { c = ($4 + $6) / 2; if (c >= y0 && c <= y1) { print int(($3 + $5) / 2), int(c); exit } }' "$P"
}
click_in_row() {  # text, id
  local at
  at=$(in_row_of "$1" "$2")
  [ -n "$at" ] || { echo "no '$2' in the row of '$1'" >&2; return 1; }
  # shellcheck disable=SC2086
  xdotool mousemove --window "$w" $at
  sleep 0.3
  xdotool click 1
}

# ---- title, then a level
must "the title's main menu is up" screen_is main_menu
w=$(timeout 20 xdotool search --sync --name "ASCENDA! 0.11" | head -n 1)
must "the game's window is there" [ -n "$w" ]
xdotool windowfocus --sync "$w"
click text Play
must "Play starts the level" mode_is play
must "the hero lands and the camera comes to rest" probe_wait_still "$P" 30

# ---- the upgrade screen: + on Health, a swap, the pick stays
# Ctrl is held across the game's update that sees F1 go down.
xdotool keydown ctrl
sleep 0.3
xdotool key F1
sleep 0.3
xdotool keyup ctrl
must "Ctrl+F1 rides the elevator to the upgrade screen" mode_is upgrade 60
must "the upgrade screen is up" screen_is upgrade
must "five points to spend" until_true 10 points_are 05
must "Health can be picked" click_in_row Health add
must "the pick takes the points to 00" until_true 10 points_are 00
xdotool mousemove --window "$w" $(probe_centre "$P" text "ASCENDA!")
must "a save is rebuilt and swapped in on the upgrade screen" swap
sleep 1
check "the upgrade screen is still up" screen_is upgrade
check "the points are still 00" points_are 00
check "Health (the first row) is still picked" picked 0
check "Health's pick can be given back" [ -n "$(in_row_of Health remove)" ]
shot upgrade_after_swap
click text "Go!"
must "Go! plays the next level" mode_is play

# ---- the options from the pause menu: VSync and the developer tools unticked, a swap, Cancel
sleep 1
xdotool key Escape
must "Escape pauses" screen_is game_menu
click text Options
must "the options are up" screen_is game_options
must "VSync starts ticked" checked vsync
must "the developer tools start ticked" checked devkeys
click id vsync
click id devkeys
must "VSync is unticked" until_true 10 unchecked vsync
must "the developer tools are unticked" until_true 10 unchecked devkeys
must "the unticked boxes reach the settings file" until_true 10 cfg_says 0 0
xdotool mousemove --window "$w" $(probe_centre "$P" text Options)
must "a save is rebuilt and swapped in on the options" swap
sleep 1
check "the options are still up" screen_is game_options
check "VSync still shows unticked" unchecked vsync
check "the developer tools still show unticked" unchecked devkeys
shot options_after_swap
click text Cancel
must "Cancel returns to the pause menu" screen_is game_menu
check "Cancel puts VSync and the developer tools back in the settings file" until_true 10 cfg_says 1 1
click text Options
must "the options open again" screen_is game_options
check "they open with VSync ticked" until_true 5 checked vsync
check "they open with the developer tools ticked" until_true 5 checked devkeys
shot options_opened_again

# ---- the controls: a key box waiting for its key (the pointer over it), a swap, the key binds
click text Controls
must "the controls are up" screen_is game_controls
xdotool mousemove --window "$w" $(probe_centre "$P" id 2)
must "Jump's box waits for a key" until_true 10 hovered 2
must "a save is rebuilt and swapped in on the controls" swap
sleep 1
check "the controls are still up" screen_is game_controls
check "Jump's box still waits for a key" hovered 2
shot controls_after_swap
xdotool key space
check "the key binds Jump" until_true 10 jump_shows Space
click text Back
must "Back returns to the options" screen_is game_options
click text Cancel
must "Cancel returns to the pause menu again" screen_is game_menu
click text "Quit game"

i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 "$pid" 2>/dev/null && kill "$pid"
wait "$pid"
check "Quit ends the game with 0" [ $? -eq 0 ]
check "three swaps, all in" [ "$(grep -cF "entling reload ok" "$OUT")" -eq 3 ]
check "Jump on Space in the settings file" cfg_has "B_jump=#32"
echo "--- settings.cfg"; cat "$CFG"
finish
