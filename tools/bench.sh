#!/usr/bin/env bash
# Builds the benchmarks (through ccache when it is installed), runs every one of them
# and prints one table of the goals they measured, gathered from the lines they print:
#   goal | <what> | <figure> | <target> | met        (or EXCEEDED)
#   tools/bench.sh             every benchmark in bench/
#   tools/bench.sh NAME...     only these (https_bench kmail_bench ...)
# Each benchmark's whole output is kept in $build/bench-logs/NAME.log.
# The machine should be quiet: the figures are ratios against baselines run
# alternately in the same process, yet a busy machine still spreads them.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/ccache.sh

build=${QUORVEL_BUILD_DIR:-build}
if [ "$#" -gt 0 ]; then
    names=("$@")
else
    names=()
    for source in bench/*.cpp; do
        names+=("$(basename "$source" .cpp)")
    done
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${quorvel_launcher[@]}" >/dev/null
available=()
for name in "${names[@]}"; do
    # The window's benchmarks exist only when the build has the window layer.
    if [[ "$name" == *_uibench ]] && ! grep -q "^QUORVEL_BUILD_UI:BOOL=ON" "$build/CMakeCache.txt"; then
        echo "== $name: skipped (no window layer in this build)" >&2
        continue
    fi
    available+=("$name")
done
[ "${#available[@]}" -gt 0 ] || { echo "no benchmark to run" >&2; exit 2; }
cmake --build "$build" -j"$(nproc)" --target "${available[@]}"

logs="$build/bench-logs"
mkdir -p "$logs"
failed=()
for name in "${available[@]}"; do
    echo "== $name" >&2
    started=$SECONDS
    if ! QT_QPA_PLATFORM=offscreen "$build/bench/$name" >"$logs/$name.log" 2>&1; then
        failed+=("$name")
    fi
    echo "   $((SECONDS - started)) s, $logs/$name.log" >&2
done

echo
printf '%-20s | %s\n' "benchmark" "goal | figure | target | met"
for name in "${available[@]}"; do
    # Google Benchmark colours its lines even into a file: take the escapes away.
    goals=$(sed 's/\x1b\[[0-9;]*m//g' "$logs/$name.log" | grep -a '^goal | ' || true)
    if [ -z "$goals" ]; then
        printf '%-20s | %s\n' "$name" "(no goal line)"
        continue
    fi
    while IFS= read -r line; do
        printf '%-20s | %s\n' "$name" "${line#goal | }"
    done <<<"$goals"
done
if [ "${#failed[@]}" -gt 0 ]; then
    echo "failed to run: ${failed[*]} (see their logs)" >&2
    exit 1
fi
