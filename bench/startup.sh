#!/usr/bin/env bash
# Compares a run of the program with the floor for writing the same bytes: a C program, linked
# the same way (static-pie, static or dynamic), that writes the expected transcript with one
# fwrite. Also counts the program's write calls when its output goes to a file.
# Needs a C compiler, strace and file. RUNS (3000) runs of each.
#   bench/startup.sh [path/to/entity-chain]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/default/entity-chain}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ -x "$program" ] || { echo "no program at $program; run: cmake --workflow --preset run" >&2; exit 1; }

case "$(file -b "$program")" in
    *static-pie*) link=(-static-pie) ;;
    *"statically linked"*) link=(-static) ;;
    *) link=() ;;
esac
echo "program: $program (${link[*]:-dynamic})"

# The floor: the same bytes, one fwrite, linked as the program is.
escaped=$(od -An -v -tx1 "$root/tests/expected_run.txt" | tr -d ' \n' | sed 's/../\\x&/g')
printf '#include <stdio.h>\nstatic const char k[] = "%s";\nint main(void) { fwrite(k, 1, sizeof k - 1, stdout); return 0; }\n' \
    "$escaped" > "$work/floor.c"
cc -O2 "${link[@]}" -o "$work/floor" "$work/floor.c"
cmp <("$work/floor") <("$program") || { echo "the program's output differs from the transcript" >&2; exit 1; }

# A run takes about a millisecond, and the machine's speed can drift by more than the difference
# between the two, so they are timed run by run in alternation and compared by medians.
# Both run from fresh copies made the same way: how a file was written (by a linker, by cp) can
# shift its start-up time by a few per cent, more than the difference measured here.
cc -O2 -o "$work/alternate" "$root/bench/alternate.c"
cp "$work/floor" "$work/floor-copy"
cp "$program" "$work/program"
"$work/alternate" "$work/floor-copy" "$work/program" "${RUNS:-3000}"

strace -f -e trace=write -o "$work/trace" "$program" > "$work/out.txt"
echo "write calls to a file: $(grep -c '^[0-9]* *write(' "$work/trace")"
