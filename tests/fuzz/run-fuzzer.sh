#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time on a scratch copy of its seed corpus, so that
# the checkout is never written to. Usage: run-fuzzer.sh EXECUTABLE CORPUS SCRATCH SECONDS
# A crash input is left in SCRATCH; add it to CORPUS as a regression case once it is fixed.
set -euo pipefail
executable="$1"
corpus="$2"
scratch="$3"
seconds="$4"

rm -rf "$scratch"
mkdir -p "$scratch/corpus" "$scratch/artifacts" "$scratch/tmp"
cp "$corpus"/* "$scratch/corpus/"
# Files the targets write (a home folder, preset files) stay in the scratch folder too.
export TMPDIR="$scratch/tmp"

status=0
"$executable" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$scratch/artifacts/" "$scratch/corpus" > "$scratch/fuzz.log" 2>&1 || status=$?

if [ "$status" -ne 0 ]; then
    cat "$scratch/fuzz.log"
    echo "$(basename "$executable"): failed (exit $status); inputs that broke it:"
    ls -l "$scratch/artifacts/"
    exit "$status"
fi

grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb)' "$scratch/fuzz.log" || true
echo "$(basename "$executable"): no crash, no sanitizer report in ${seconds} s"
