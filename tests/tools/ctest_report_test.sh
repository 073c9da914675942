# What ./test shows of a ctest run (tests/tools/ctest_report.sh), on a small project of three
# tests: one that passes though its name says "Failed", one that fails after 80 lines of output,
# one whose program is not there. Only the two failures are named, each with the end of its own
# output, and the whole log's path is given.
#   ctest_report_test.sh <source folder>
set -u
. "$1/tests/integration/common.bash"
project=$APPDATA/project
mkdir -p "$project"
cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(report_fixture NONE)
enable_testing()
add_test(NAME fixture.Failed_in_its_name COMMAND bash -c "echo all good")
add_test(NAME fixture.breaks COMMAND bash -c "for i in $(seq 1 80); do echo output line $i; done; exit 1")
add_test(NAME fixture.not_there COMMAND no_such_program_anywhere)
CMAKE
cmake -S "$project" -B "$project/build" >/dev/null || exit 1
bash "$1/tests/tools/ctest_report.sh" "$project/build" >"$APPDATA/shown.txt" 2>&1
code=$?
cat "$APPDATA/shown.txt"
shown() { grep -qE -- "$1" "$APPDATA/shown.txt"; }
check "the run is reported as finished" [ $code -eq 0 ]
check "the failing test is named" shown "fixture\.breaks.*\*\*\*Failed"
check "with the end of its own output" shown "^output line 80$"
check "only its last lines" bash -c "! grep -q '^output line 1$' '$APPDATA/shown.txt'"
check "the test whose program is missing is named" shown "^---- fixture\.not_there:"
check "a passing test is never listed, whatever its name" bash -c "! grep -q 'Failed_in_its_name' '$APPDATA/shown.txt'"
check "the whole log's path is given" shown "the whole output of every test: $project/build/Testing/Temporary/LastTest.log$"
check "the counts: one passed, two failed" [ "$(cat "$project/build/Testing/ctest_counts.txt")" = "1 2" ]
finish
