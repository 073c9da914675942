# Runs ctest in a build tree and tells what failed, as ./test shows it: while the run goes on, the
# line of each test that fails; then ctest's summary, each failing test's own output (its last
# lines) and where the whole output of every test is kept. Passing tests are never listed, whatever
# their names say. The counts go to <build dir>/Testing/ctest_counts.txt as "<passed> <failed>";
# exits 1 when ctest did not finish.
#   ctest_report.sh <build dir> [ctest arguments...]
set -uo pipefail
dir=$(cd "$1" && pwd) || exit 1
shift
lines=${ASCENDA_FAILED_LINES:-60}
mkdir -p "$dir/Testing" || exit 1
out=$dir/Testing/ctest_output.txt
log=$dir/Testing/Temporary/LastTest.log
counts=$dir/Testing/ctest_counts.txt
rm -f "$counts"
# ctest's status column: ***Failed, ***Timeout, ***Exception, ***Not Run (a name holds no '*').
(cd "$dir" && ctest "$@") 2>&1 | tee "$out" | grep --line-buffered -F '***'
summary=$(grep -E "^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+" "$out" | tail -n 1)
if [ -z "$summary" ]; then
  echo "ctest did not finish; the end of its output ($out):"
  tail -n 20 "$out"
  exit 1
fi
echo "$summary"

# One test's output as LastTest.log keeps it: the lines between "Output:" and its dashes after the
# test's "Test: <name>" line, and "<end of output>".
test_output() {
  awk -v name="$1" '
    !found && index($0, " Test: ") && substr($0, index($0, " Test: ") + 7) == name { found = 1; next }
    found && !inside && $0 == "Output:" { getline; inside = 1; next }
    inside && $0 == "<end of output>" { exit }
    inside { print }' "$log"
}

failed_names=$(sed -n '/^The following tests FAILED:/,$p' "$out" | sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \([^)]*\)$/\1/p')
if [ -n "$failed_names" ]; then
  while read -r name; do
    echo "---- $name: the last $lines lines of its output"
    text=$(test_output "$name")
    if [ -n "$text" ]; then tail -n "$lines" <<<"$text"; else echo "(it printed nothing)"; fi
  done <<<"$failed_names"
  echo "---- the whole output of every test: $log"
fi
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
echo "$((total - bad)) $bad" >"$counts"
