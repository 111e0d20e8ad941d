#!/usr/bin/env bash
# Builds the fuzz targets (the `fuzz` preset: clang with libFuzzer, ASan and UBSan) and runs
# each for a fixed time from its seed inputs in tests/fuzz/corpus/<target>/, JOBS targets at a
# time. A crash, a sanitizer report, a leak or an input that takes too long fails; the input
# that did it is kept in build/fuzz/artifacts/. New inputs found on the way are not kept. Each
# target's time and executions are printed as it ends.
#
# A minute is many times what the message readers' targets took to find, from these seeds, a
# write past a buffer in the reading of data URLs (under ten seconds); from seeds without a
# data URL it took up to a minute and a half.
#
#   FUZZ_SECONDS   seconds per target (default 60)
#   JOBS           build jobs, and targets run at once (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-3}

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz -j "$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"

# One target: its log in $work/<target>.log, its summary line on stdout; fails as it fails.
fuzz_one() {
    local target=$1 started status=0
    mkdir -p "$work/$target"
    started=$(date +%s)
    "build/fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/$target-" "$work/$target" "tests/fuzz/corpus/$target/" \
        > "$work/$target.log" 2>&1 || status=$?
    local runs
    runs=$(grep -o 'Done [0-9]* runs' "$work/$target.log" | tail -n 1 | tr -dc '0-9')
    echo "fuzz: $target: $(( $(date +%s) - started ))s, ${runs:-?} runs$([ "$status" = 0 ] || echo ", FAILED")"
    return "$status"
}
export -f fuzz_one
export work seconds artifacts

echo "fuzz: each target for ${seconds}s, $jobs at a time"
targets=$(cd tests/fuzz/corpus && ls -d -- */ | tr -d /)
if ! printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {}; then
    for target in $targets; do
        if ! grep -q '^Done [0-9]* runs' "$work/$target.log" 2>/dev/null; then
            tail -n 60 "$work/$target.log"
            echo "fuzz: $target failed; its input is in $artifacts/" >&2
        fi
    done
    exit 1
fi
