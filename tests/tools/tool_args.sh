# The tools' arguments that name nothing usable: each is refused with the usage and exit 2 before
# any work (checked by usage_check.sh, which also sees that nothing was written where the tool ran).
# An empty folder would put the tool's files under "/", an empty library name opens the program
# itself, and a library that is not an actor library has none of the calls the tool makes.
#   tool_args.sh <folder of the tools> <a shared library that is no actor library>
set -u
TOOLS=$1 OTHER_LIB=$2
CHECK="$(dirname "$0")/usage_check.sh"
failures=0
# A FIFO and a device in an actor library's place: opened, they would be waited on or read for ever.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ascenda_tool_args_XXXXXX")
trap 'rm -rf "$scratch"' EXIT
FIFO=$scratch/lib.fifo
mkfifo "$FIFO"
# tool | the message on standard error | its arguments (separated by |; an empty field is "")
cases=(
  "tilegen|^tilegen: an empty argument|"
  "sound_gen|^sound_gen: an empty argument|"
  "art_gen|^art_gen: an empty argument|fonts|"
  "art_gen|^art_gen: an empty argument||bin"
  "entling_bench|^entling_bench: an empty argument|"
  "entling_bench|^entling_bench: .*: not an actor library|$OTHER_LIB"
  "render_bench|^render_bench: \+5: not a count|+5"
  "render_bench|^render_bench:  5: not a count| 5"
  "draw_bench|^draw_bench: 5 : not a count|bin|5 "
  "entling_bench|^entling_bench: $FIFO: not a regular file|$FIFO"
  "entling_bench|^entling_bench: /dev/zero: not a regular file|/dev/zero"
  "boss_bench|^boss_bench: $FIFO: not a regular file|bin|$FIFO"
  "boss_bench|^boss_bench: /dev/zero: not a regular file|bin|/dev/zero"
  "gui_bench|^gui_bench: $FIFO: not a regular file|$FIFO"
  "gui_bench|^gui_bench: /dev/zero: not a regular file|/dev/zero|1"
)
for c in "${cases[@]}"; do
  # The | added at the end keeps an empty last field (read drops the one after the last |).
  IFS='|' read -r -a f <<<"$c|"
  tool=${f[0]} text=${f[1]}
  args=("${f[@]:2}")
  # Bounded: a tool that waits on its argument fails the case instead of hanging the test.
  timeout -k 5 30 bash "$CHECK" 2 "$text" "$TOOLS/$tool" "${args[@]}" || failures=$((failures + 1))
done
[ $failures -eq 0 ] && echo "passed" || echo "FAILED: $failures"
exit $((failures != 0))
