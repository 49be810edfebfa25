#!/usr/bin/env bash
# Builds the benchmarks (release build in build-bench) and runs every one of them.
# Arguments are passed on to each benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DONDREL_BENCH=ON -DONDREL_GUI=OFF -DONDREL_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for src in bench/bench_*.cpp; do
    [ -e "$src" ] && targets+=("$(basename "$src" .cpp)")
done
[ ${#targets[@]} -gt 0 ] || { echo "no benchmarks"; exit 0; }
cmake --build "$build" -j2 --target "${targets[@]}"
for t in "${targets[@]}"; do
    echo "== $t"
    "$build/bench/$t" "$@"
done
