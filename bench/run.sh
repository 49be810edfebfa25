#!/usr/bin/env bash
# Builds the benchmarks (release build in build-bench) and runs every one of them: the programs
# bench/bench_*.cpp (arguments are passed on to each) and the scripts bench/bench_*.sh (given the
# build folder, with ondrel-cli built there).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DONDREL_BENCH=ON -DONDREL_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for src in bench/bench_*.cpp; do
    [ -e "$src" ] && targets+=("$(basename "$src" .cpp)")
done
# The window benchmarks run on the offscreen platform.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
scripts=()
for sh in bench/bench_*.sh; do
    [ -e "$sh" ] && scripts+=("$sh")
done
[ ${#scripts[@]} -gt 0 ] && targets+=(ondrel-cli)
[ ${#targets[@]} -gt 0 ] || { echo "no benchmarks"; exit 0; }
cmake --build "$build" -j2 --target "${targets[@]}"
for t in "${targets[@]}"; do
    [ "$t" = ondrel-cli ] && continue
    echo "== $t"
    "$build/bench/$t" "$@"
done
for sh in "${scripts[@]}"; do
    echo "== $(basename "$sh")"
    bash "$sh" "$build"
done
