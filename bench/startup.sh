#!/usr/bin/env bash
# Compares a run of the release program with the floor for writing the same bytes: a static C
# program that writes the expected transcript with one fwrite. Also counts the program's
# write calls when its output goes to a file. Needs hyperfine and strace.
#   bench/startup.sh [path/to/entity-chain]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/default/entity-chain}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ -x "$program" ] || { echo "no program at $program; run: cmake --workflow --preset run" >&2; exit 1; }

# The floor: the same bytes, one fwrite, linked statically.
escaped=$(od -An -v -tx1 "$root/tests/expected_run.txt" | tr -d ' \n' | sed 's/../\\x&/g')
printf '#include <stdio.h>\nstatic const char k[] = "%s";\nint main(void) { fwrite(k, 1, sizeof k - 1, stdout); return 0; }\n' \
    "$escaped" > "$work/floor.c"
cc -O2 -static -o "$work/floor" "$work/floor.c"
cmp <("$work/floor") <("$program") || { echo "the program's output differs from the transcript" >&2; exit 1; }

# hyperfine's summary gives the ratio of the two means.
hyperfine -N --warmup 200 --runs "${RUNS:-3000}" --output "$work/out.txt" "$work/floor" "$program"

strace -f -e trace=write -o "$work/trace" "$program" > "$work/out.txt"
echo "write calls to a file: $(grep -c '^[0-9]* *write(' "$work/trace")"
