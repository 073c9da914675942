# world_drive's command line: --help answers with the usage and exit 0 on standard output; a wrong
# argument gets what is wrong and the usage on standard error and exit 2, before anything runs.
#   bash usage.sh <world_drive> <program folder> <actor library> <a scenario>
set -u
DRIVE=$1 DATA=$2 LIB=$3 SCENARIO=$4
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
failures=0

# expect STATUS STREAM WORDS -- ARGUMENTS: the exit status, and WORDS in STREAM (out or err).
expect() {
  local status=$1 stream=$2 words=$3
  shift 4
  # Bounded: an argument read for ever (a FIFO, /dev/zero) fails the case instead of hanging.
  timeout -k 5 20 "$DRIVE" "$@" </dev/null >"$OUT/out" 2>"$OUT/err"
  local rc=$?
  if [ $rc -ne "$status" ] || ! grep -qF -- "$words" "$OUT/$stream" || ! grep -qF "usage: world_drive" "$OUT/$stream"; then
    echo "FAIL: world_drive $*: exit $rc (expected $status), '$words' and the usage expected on std$stream"
    sed 's/^/  out: /' "$OUT/out"
    sed 's/^/  err: /' "$OUT/err"
    failures=$((failures + 1))
  else
    echo "ok: world_drive $* (exit $rc)"
  fi
}

L=(--data "$DATA" --lib "$LIB")
expect 0 out "--swap-at N" -- --help
expect 0 out "--player LEVELS SEEDS" -- "${L[@]}" --player 1 1 --help
expect 2 err "unknown option --bogus" -- "${L[@]}" --bogus "$SCENARIO"
expect 2 err "--swap-at needs a whole number" -- "${L[@]}" --swap-at five "$SCENARIO"
expect 2 err "--swap-at needs a value" -- "${L[@]}" "$SCENARIO" --swap-at
expect 2 err "--swap-at goes with a scenario only" -- "${L[@]}" --swap-at 5 --player 1 1
expect 2 err "--repeat goes with a scenario only" -- "${L[@]}" --repeat --bench 12 1
expect 2 err "--player LEVELS SEEDS takes ranges" -- "${L[@]}" --player 1 x
# Ranges and counts in decimal digits alone: no sign, no blank, nothing after them, no level 0.
for bad in "-1 1" "0 1" "1-2x 1" "' 1' 1" "+1 1" "1--3 1" "2-1 1" "1 -5" "1 1-" "1 99999999999"; do
  eval "expect 2 err \"--player LEVELS SEEDS takes ranges\" -- \"\${L[@]}\" --player $bad"
done
expect 2 err "--swap-at needs a whole number" -- "${L[@]}" --swap-at +5 "$SCENARIO"
expect 2 err "--swap-at needs a whole number" -- "${L[@]}" --swap-at " 5" "$SCENARIO"
expect 2 err "--rebuild-root needs a folder" -- "${L[@]}" --rebuild-root "" --sources "$OUT" "$SCENARIO"
expect 2 err "--sources needs a folder" -- "${L[@]}" --rebuild-root "$OUT/r" --sources "" "$SCENARIO"
expect 2 err "one of a scenario, --player, --bench or --whole-run" -- "${L[@]}"
expect 2 err "one of a scenario, --player, --bench or --whole-run" -- "${L[@]}" --bench 12 1 "$SCENARIO"
expect 2 err "--data and --lib are needed" -- "$SCENARIO"
expect 2 err "one scenario at a time" -- "${L[@]}" "$SCENARIO" "$SCENARIO"
# What the arguments name is checked before anything reads it: a FIFO is never waited on, a device
# never read, a file is no program folder.
mkfifo "$OUT/fifo"
expect 2 err "--lib /dev/zero is not a regular file" -- --data "$DATA" --lib /dev/zero "$SCENARIO"
expect 2 err "--lib $OUT/fifo is not a regular file" -- --data "$DATA" --lib "$OUT/fifo" "$SCENARIO"
expect 2 err "the scenario /dev/zero is not a regular file" -- "${L[@]}" /dev/zero
expect 2 err "the scenario $OUT/fifo is not a regular file" -- "${L[@]}" "$OUT/fifo"
expect 2 err "--data /dev/zero is not a folder" -- --data /dev/zero --lib "$LIB" "$SCENARIO"
expect 2 err "--data $SCENARIO is not a folder" -- --data "$SCENARIO" --lib "$LIB" --bench 12 1
expect 2 err "--lib $OUT/none.so: No such file or directory" -- --data "$DATA" --lib "$OUT/none.so" "$SCENARIO"
# A rebuild folder whose name holds a quote and shell words is that folder, never a command.
SOURCES=$(cd "$(dirname "$0")/../../entling" && pwd)
ROOT="$OUT/it's; touch $OUT/ran; '"
"$DRIVE" "${L[@]}" --rebuild-root "$ROOT" --sources "$SOURCES" "$SCENARIO" >"$OUT/out" 2>"$OUT/err"
rc=$?
if [ $rc -ne 0 ] || [ -e "$OUT/ran" ] || [ ! -f "$ROOT/entling/main.kst" ]; then
  echo "FAIL: world_drive --rebuild-root with a quote in the name: exit $rc, the name run as a command:" \
    "$([ -e "$OUT/ran" ] && echo yes || echo no), the sources copied: $([ -f "$ROOT/entling/main.kst" ] && echo yes || echo no)"
  sed 's/^/  err: /' "$OUT/err" | tail -n 5
  failures=$((failures + 1))
else
  echo "ok: world_drive --rebuild-root with a quote in the folder's name"
fi
[ $failures -eq 0 ] && echo "passed" || echo "FAILED: $failures"
exit $((failures != 0))
