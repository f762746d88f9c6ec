#!/usr/bin/env bash
# The slow checks (./test.sh --sanitize runs them after the suite): the whole
# suite under ASan + UBSan, the whole suite under TSan, and every fuzz target
# for FUZZ_SECONDS (default 60) seconds.
#   tools/stress.sh [asan] [tsan] [fuzz]     (no argument: all three)
# Build folders: build-asan, build-tsan, build-fuzz. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$(pwd)
. tools/ccache.sh
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(asan tsan fuzz)

failures=()
fail() {
    echo "stress: FAILED: $*" >&2
    failures+=("$*")
}

# Configures build-<name> with the given cmake options, builds it and runs the whole suite.
run_suite() {
    local name=$1
    shift
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
    if ! cmake -S "$root" -B "$root/build-$name" -DQUORVEL_BUILD_BENCH=OFF "${quorvel_launcher[@]}" "$@" ||
        ! cmake --build "$root/build-$name" -j"$jobs"; then
        fail "$name build"
        return
    fi
    ctest --test-dir "$root/build-$name" --output-on-failure -j"$jobs" --timeout 900 || fail "$name tests"
}

run_asan() {
    echo "== ASan + UBSan: whole suite"
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}
    run_suite asan -DQUORVEL_SANITIZE=ON
}

run_tsan() {
    echo "== TSan: whole suite (worker threads, the window's host, the end-to-end tests)"
    # Forked children (the service, the kill test) exec at once or only save a file.
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$root/tools/tsan-qt.supp}
    run_suite tsan -DCMAKE_CXX_FLAGS=-fsanitize=thread
}

run_fuzz() {
    echo "== fuzz: ${fuzz_seconds}s per target"
    if ! CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DQUORVEL_FUZZ=ON \
        -DQUORVEL_BUILD_UI=OFF -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF "${quorvel_launcher[@]}" ||
        ! cmake --build "$root/build-fuzz" -j"$jobs"; then
        fail "fuzz build"
        return
    fi
    # Runs grow their corpus: work on a scratch copy so the repository stays as it is.
    local scratch
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-stress.XXXXXX")
    local corpus
    for corpus in "$root"/fuzz/corpus/*_fuzz; do
        local target
        target=$(basename "$corpus")
        mkdir -p "$scratch/$target/corpus" "$scratch/$target/artifacts"
        cp -r "$corpus"/. "$scratch/$target/corpus/"
        echo "-- $target"
        if ! "$root/build-fuzz/fuzz/$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$scratch/$target/artifacts/" \
            "$scratch/$target/corpus" >"$scratch/$target/log.txt" 2>&1; then
            tail -n 60 "$scratch/$target/log.txt" >&2
            fail "fuzz $target (log and input in $scratch/$target)"
            continue
        fi
        grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)' "$scratch/$target/log.txt" |
            tr '\n' ' '
        echo
    done
    [ ${#failures[@]} -eq 0 ] && rm -rf "$scratch"
}

for stage in "${stages[@]}"; do
    started=$SECONDS
    case "$stage" in
    asan) run_asan ;;
    tsan) run_tsan ;;
    fuzz) run_fuzz ;;
    *)
        echo "usage: $0 [asan] [tsan] [fuzz]" >&2
        exit 2
        ;;
    esac
    echo "== $stage took $((SECONDS - started)) s"
done

if [ ${#failures[@]} -ne 0 ]; then
    printf 'stress: %d failure(s):\n' ${#failures[@]} >&2
    printf '  %s\n' "${failures[@]}" >&2
    exit 1
fi
echo "stress: all clean"
